// dhcp-snp-ctl status from the listings as the module prints them, and
// apply refusing a file with a wrong line before it writes anything.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apply.h"
#include "control_files.h"
#include "status.h"

namespace {

// The lists go through the listing parsers instead of being filled in by hand, so the summary is
// tested on what parsing really yields. Both tests that use this snapshot rely on its counts and
// on the order of its rows.
ctlfiles::Snapshot lab_snapshot()
{
	ctlfiles::Snapshot s;
	s.enable = 1;
	s.arp_check = 1;
	s.ip_check = 0;
	s.escape_time = 10;
	// With an escape time of 10 minutes, enforcement starts at 1000000 + 600; the times passed to
	// format_status are chosen around that moment.
	s.files_time = 1000000;
	// The last line does not have the form of a trusted row and must be skipped without losing the
	// two before it.
	s.trusted = ctlfiles::parse_trusted("eth1\tidx:2\tbr:br-lan_1\t02:5e:00:00:01:01\n"
	                                    "ra0\tidx:3\tbr:br-lan_1\t02:5e:00:00:01:01\n"
	                                    "bogus line\n");
	s.secure = ctlfiles::parse_secure("dev:ra0, idx:3, br_name:br-lan_1\n"
	                                  "dev:ra1, idx:4, br_name:br-lan_1\n");
	s.bindings = ctlfiles::parse_table(
	    "mac                 ip                  bridge_name     renew_time     host_name"
	    "                     uid                  vender_id                     status\n"
	    "02:c0:00:00:00:10   192.168.1.115       br-lan_1        7190           laptop"
	    "                        NULL                 lab-udhcpc                    dynamic\n"
	    "02:c2:00:00:00:12   0.0.0.0             br-lan_1        899            tablet"
	    "                        NULL                 NULL                          dynamic\n"
	    "00:aa:bb:cc:dd:ee   192.168.1.20        NULL            0              NULL"
	    "                          NULL                 NULL                          "
	    "static\n");
	s.statics = ctlfiles::parse_static("00:aa:bb:cc:dd:ee     192.168.1.20\n");
	// The second server has nothing between two commas: its mask must come out as an empty string,
	// with the label after it still read from its own place.
	s.servers = ctlfiles::parse_servers("02:5e:00:00:01:01, 192.168.1.2, 255.255.255.0, 1\n"
	                                    "02:66:00:00:00:66, 192.168.1.254, , 1\n"
	                                    "02:5e:00:00:02:01, 10.0.2.1, 255.255.255.0, 2\n");
	return s;
}

TEST(StatusTest, ListingsParsed)
{
	const auto s = lab_snapshot();
	ASSERT_EQ(s.trusted.size(), 2u);
	EXPECT_EQ(s.trusted[1].port, "ra0");
	EXPECT_EQ(s.trusted[1].ifindex, 3);
	EXPECT_EQ(s.trusted[1].bridge, "br-lan_1");
	ASSERT_EQ(s.secure.size(), 2u);
	EXPECT_EQ(s.secure[1].port, "ra1");
	ASSERT_EQ(s.bindings.size(), 3u);
	EXPECT_EQ(s.bindings[0].renew, 7190);
	EXPECT_FALSE(s.bindings[2].dynamic);
	ASSERT_EQ(s.statics.size(), 1u);
	EXPECT_EQ(s.statics[0].ip, "192.168.1.20");
	ASSERT_EQ(s.servers.size(), 3u);
	EXPECT_EQ(s.servers[1].mask, "");
	EXPECT_EQ(s.servers[2].label, "2");
}

TEST(StatusTest, Summary)
{
	const auto s = lab_snapshot();
	auto has = [](const std::string &text, const std::string &part) {
		return text.find(part) != std::string::npos;
	};
	// 120 s of the 600 have passed, so 480 s are left, shown as 8 min.
	const std::string before = ctl::format_status(s, "/proc/dhcp_snp", 1000000 + 120);
	EXPECT_TRUE(has(before, "snooping on, ARP check on, IP check off")) << before;
	EXPECT_TRUE(has(before, "enforcement off until about")) << before;
	EXPECT_TRUE(has(before, "(8 min)")) << before;
	// The two trusted rows differ only in their port, so they are joined into one line for the
	// bridge and MAC, with both ports named.
	EXPECT_TRUE(has(before, "br-lan_1     02:5e:00:00:01:01  on eth1, ra0")) << before;
	EXPECT_TRUE(has(before, "br-lan_1     ra0, ra1")) << before;
	EXPECT_TRUE(has(before, "bindings     3 (2 dynamic, 1 static), 1 without an address"))
	    << before;
	// The LAN server is trusted on br-lan_1 (label 1), the rogue one is
	// not; br-wan (label 2) has no trusted server.
	EXPECT_TRUE(has(before, "255.255.255.0    label 1    trusted")) << before;
	EXPECT_TRUE(has(before, "02:66:00:00:00:66  192.168.1.254  ")) << before;
	EXPECT_TRUE(has(before, "label 1    NOT trusted")) << before;
	EXPECT_TRUE(has(before, "label 2    no trusted server set there")) << before;
	// One second past the 600, the same snapshot must report enforcement as on; only the time
	// passed in differs.
	const std::string after = ctl::format_status(s, "/proc/dhcp_snp", 1000000 + 601);
	EXPECT_TRUE(has(after, "enforcement on now")) << after;
}

// A settings file with one wrong line: its number named, no file touched.
TEST(StatusTest, ApplyWithAWrongLineWritesNothing)
{
	// mkdtemp writes the name it chose over the X's, so this has to be a writable array and is
	// read only after the call.
	char tmpl[] = "/tmp/dsnp-ctl-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::filesystem::path dir = tmpl;
	// Each file gets the same known line, so a write to any of them shows up in the check at the
	// end.
	for (const char *f : {ctlfiles::kEnable, ctlfiles::kArpCheck, ctlfiles::kIpCheck,
	                      ctlfiles::kEscapeTime, ctlfiles::kTrusted, ctlfiles::kSecure,
	                      ctlfiles::kStatic, ctlfiles::kTable, ctlfiles::kServers})
		std::ofstream(dir / f) << "untouched\n";
	std::ostringstream out, err;
	const int rc =
	    ctl::apply(dir, "arp-check on\nescape-time 0\nstatic 00:aa:bb:cc:dd:ee 1.2.3\n",
	               "router.conf", out, err);
	EXPECT_EQ(rc, 1);
	EXPECT_NE(err.str().find("router.conf:3: static: \"1.2.3\" is not an IPv4 address"),
	          std::string::npos)
	    << err.str();
	EXPECT_NE(err.str().find("nothing was written"), std::string::npos);
	// Walks what the directory holds now, not the list of names above, so a file newly created by
	// apply would be compared too.
	for (const auto &f : std::filesystem::directory_iterator(dir)) {
		std::ifstream in(f.path());
		std::string text;
		std::getline(in, text);
		EXPECT_EQ(text, "untouched") << f.path();
	}
	// The EXPECT checks above do not end the test when they fail, so the directory is removed even
	// then.
	std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// A full table is said where the bindings are counted.
TEST(StatusTest, FullTableSaysNewClientsAreNotBound)
{
	ctlfiles::Snapshot s;
	// Fills the table exactly to the limit, each binding with its own MAC. The last part is i in
	// hexadecimal, padded below 16: 5 gives 05 and 127 gives 7f. The buffer b holds two digits and
	// the ending null, enough for values up to 255.
	for (std::size_t i = 0; i < ctlfiles::kDynamicLimit; i++)
		s.bindings.push_back({"02:00:00:00:00:" + std::string(i < 16 ? "0" : "") +
		                          [](std::size_t v) {
			                          char b[3];
			                          std::snprintf(b, sizeof b, "%zx", v);
			                          return std::string(b);
		                          }(i),
		                      "0.0.0.0", "br-lan_1", 900, "NULL", "NULL", "NULL", true});
	const std::string full = ctl::format_status(s, "/proc/dhcp_snp", 0);
	EXPECT_NE(full.find("128 of 128: new clients are not bound"), std::string::npos) << full;
	// One binding fewer, 127, must already silence the message, which pins the limit from both
	// sides.
	s.bindings.pop_back();
	const std::string room = ctl::format_status(s, "/proc/dhcp_snp", 0);
	EXPECT_EQ(room.find("new clients are not bound"), std::string::npos) << room;
}

} // namespace
