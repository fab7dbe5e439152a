// The settings file of dhcp-snp-ctl apply: every wrong line named, the
// module's limits on one write checked before anything is written, and the
// texts that the files are written.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "settings.h"

namespace {

TEST(SettingsTest, GoodFileGivesEverySettingAndTheFilesTexts)
{
	const auto p = ctl::parse_settings("# the router's settings\n"
	                                   "enable on\n"
	                                   "arp-check on   # ARP senders on ra0 and ra1\n"
	                                   "ip-check off\n"
	                                   "\n"
	                                   "escape-time 0\n"
	                                   "trusted-server br-lan_1 02:5E:00:00:01:01\n"
	                                   "trusted-server br-wan 02:5e:00:00:02:01\n"
	                                   "secure-bridge br-lan_1 br-lan_2\n"
	                                   "static 00:aa:bb:cc:dd:ee 192.168.1.20\n"
	                                   "static 00:aa:bb:cc:dd:ef 192.168.1.21");
	ASSERT_TRUE(p.errors.empty()) << p.errors[0].message;
	EXPECT_EQ(p.settings.enable, 1);
	EXPECT_EQ(p.settings.arp_check, 1);
	EXPECT_EQ(p.settings.ip_check, 0);
	EXPECT_EQ(p.settings.escape_time, 0);
	// MACs in lower case, as the module lists them; one write per table,
	// ended by the newline that the module drops.
	EXPECT_EQ(ctl::trusted_text(p.settings),
	          "br-lan_1 02:5e:00:00:01:01 br-wan 02:5e:00:00:02:01\n");
	EXPECT_EQ(ctl::secure_text(p.settings), "br-lan_1 br-lan_2\n");
	EXPECT_EQ(ctl::static_text(p.settings),
	          "00:aa:bb:cc:dd:ee 192.168.1.20 00:aa:bb:cc:dd:ef 192.168.1.21\n");
}

// The example that dist/ installs as /etc/dhcp-snp.conf.
TEST(SettingsTest, ExampleFileIsRight)
{
	std::ifstream in(EXAMPLE_SETTINGS);
	ASSERT_TRUE(in) << EXAMPLE_SETTINGS;
	std::stringstream text;
	text << in.rdbuf();
	const auto p = ctl::parse_settings(text.str());
	EXPECT_TRUE(p.errors.empty()) << p.errors[0].line << ": " << p.errors[0].message;
	EXPECT_EQ(p.settings.trusted.size(), 2u);
	EXPECT_EQ(p.settings.escape_time, 5);
}

TEST(SettingsTest, UnnamedTablesAreNotWritten)
{
	const auto p = ctl::parse_settings("escape-time 10\n");
	ASSERT_TRUE(p.errors.empty());
	EXPECT_FALSE(p.settings.enable);
	EXPECT_EQ(ctl::trusted_text(p.settings), "");
	EXPECT_EQ(ctl::secure_text(p.settings), "");
	EXPECT_EQ(ctl::static_text(p.settings), "");
}

TEST(SettingsTest, EveryWrongLineIsNamed)
{
	struct Case {
		const char *line;
		const char *message_part;
	};
	const Case cases[] = {
	    {"enabled on", "unknown setting \"enabled\""},
	    {"enable maybe", "\"maybe\" is not on or off"},
	    {"arp-check", "takes one value"},
	    {"escape-time 256", "not a number of minutes from 0 to 255"},
	    {"escape-time -1", "not a number of minutes"},
	    {"escape-time 4x", "not a number of minutes"},
	    {"trusted-server br-lan_1", "takes a bridge and a server MAC"},
	    {"trusted-server br-lan_1 02:5e:00:00:01", "is not a MAC address"},
	    {"trusted-server a-bridge-name-too-long 02:5e:00:00:01:01", "is not a bridge name"},
	    {"secure-bridge", "one bridge name or more"},
	    {"static 00:aa:bb:cc:dd:ee", "a MAC and an IPv4 address"},
	    {"static 00:aa:bb:cc:dd:ee 192.168.1", "is not an IPv4 address"},
	    {"static 00:aa:bb:cc:dd:ee 192.168.1.256", "is not an IPv4 address"},
	    {"static 00-aa-bb-cc-dd-ee 192.168.1.2", "is not a MAC address"},
	};
	for (const Case &k : cases) {
		// The wrong line after a comment, before a good line: only it is
		// named, by number.
		const auto p = ctl::parse_settings(std::string("# settings\n") + k.line +
		                                   "\nstatic 00:11:22:33:44:55 10.0.0.1\n");
		ASSERT_EQ(p.errors.size(), 1u) << k.line;
		EXPECT_EQ(p.errors[0].line, 2) << k.line;
		EXPECT_NE(p.errors[0].message.find(k.message_part), std::string::npos)
		    << k.line << ": " << p.errors[0].message;
	}
}

TEST(SettingsTest, RepeatsAndSeveralErrorsInFileOrder)
{
	const auto p = ctl::parse_settings("enable on\n"
	                                   "static 00:aa:bb:cc:dd:ee 192.168.1.20\n"
	                                   "bogus\n"
	                                   "enable off\n"
	                                   "static 00:AA:bb:cc:dd:ee 192.168.1.21\n"
	                                   "trusted-server br-lan_1 02:5e:00:00:01:01\n"
	                                   "trusted-server br-lan_1 02:5e:00:00:01:01\n");
	ASSERT_EQ(p.errors.size(), 4u);
	EXPECT_EQ(p.errors[0].line, 3);
	EXPECT_EQ(p.errors[1].line, 4);
	EXPECT_NE(p.errors[1].message.find("first on line 1"), std::string::npos);
	EXPECT_EQ(p.errors[2].line, 5);
	EXPECT_NE(p.errors[2].message.find("(line 2)"), std::string::npos);
	EXPECT_EQ(p.errors[3].line, 7);
}

// The module takes at most 40 static bindings in one write, and fewer when
// the text is short: it sizes the write by 25 characters a pair.
TEST(SettingsTest, StaticBindingsBeyondWhatOneWriteTakes)
{
	auto file = [](int pairs, const char *net) {
		std::string text;
		for (int i = 0; i < pairs; i++) {
			char line[64];
			std::snprintf(line, sizeof line, "static 00:aa:bb:cc:dd:%02x %s.%d\n", i,
			              net, i % 10);
			text += line;
		}
		return text;
	};
	// 17 + 7 characters a pair: 26 pairs make 624, room for 25.
	const auto short_ips = ctl::parse_settings(file(26, "1.0.0"));
	ASSERT_EQ(short_ips.errors.size(), 1u);
	EXPECT_EQ(short_ips.errors[0].line, 26);
	EXPECT_TRUE(ctl::parse_settings(file(25, "1.0.0")).errors.empty());
	// Long addresses: the fixed limit of 40.
	const auto many = ctl::parse_settings(file(41, "192.168.100"));
	ASSERT_EQ(many.errors.size(), 1u);
	EXPECT_EQ(many.errors[0].line, 41);
	EXPECT_TRUE(ctl::parse_settings(file(40, "192.168.100")).errors.empty());
}

} // namespace
