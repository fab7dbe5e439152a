// The JSON documents of dhcp-snp-web from the control files' listings, the
// forwarding database and the daemon's verdict report.
#include <gtest/gtest.h>

#include "control_files.h"
#include "status_api.h"

namespace {

ctlfiles::Snapshot router()
{
	ctlfiles::Snapshot s;
	s.enable = 1;
	s.arp_check = 0;
	s.ip_check = -1; // unreadable
	s.escape_time = 40;
	s.files_time = 1000;
	s.trusted = ctlfiles::parse_trusted("eth1\tidx:2\tbr:br-lan_1\t02:5e:00:00:01:01\n"
	                                    "ra0\tidx:3\tbr:br-lan_1\t02:5e:00:00:01:01\n");
	s.secure = ctlfiles::parse_secure("dev:ra0, idx:3, br_name:br-lan_1\n");
	s.bindings = ctlfiles::parse_table(
	    "02:C0:00:00:00:10   192.168.1.115       br-lan_1        7190           laptop"
	    "                        NULL                 lab-udhcpc                    dynamic\n"
	    "0a:55:56:2d:5a:91   10.0.2.147          br-wan          1798           NULL"
	    "                          NULL                 NULL                          dynamic\n"
	    "00:aa:bb:cc:dd:ee   192.168.1.20        NULL            0              NULL"
	    "                          NULL                 NULL                          "
	    "static\n");
	s.servers = ctlfiles::parse_servers("02:5e:00:00:01:01, 192.168.1.2, 255.255.255.0, 1\n"
	                                    "02:66:00:00:00:66, 192.168.1.254, , 1\n"
	                                    "02:5e:00:00:02:01, 10.0.2.1, 255.255.255.0, 2\n");
	return s;
}

TEST(StatusApiTest, BindingsWithTheirPortAndLabel)
{
	const auto j = web::bindings_json(
	    router(), {{"02:c0:00:00:00:10", "ra0"}, {"0a:55:56:2d:5a:91", "eth0.2"}});
	ASSERT_EQ(j.size(), 3u);
	EXPECT_EQ(j[0], nlohmann::json({{"mac", "02:C0:00:00:00:10"},
	                                {"ip", "192.168.1.115"},
	                                {"bridge", "br-lan_1"},
	                                {"port", "ra0"},
	                                {"label", "1"},
	                                {"renew", 7190},
	                                {"host", "laptop"},
	                                {"vendor", "lab-udhcpc"},
	                                {"uid", nullptr},
	                                {"type", "dynamic"}}));
	// The WAN label is the number of the eth0.N port; texts not sent are null.
	EXPECT_EQ(j[1]["label"], "2");
	EXPECT_TRUE(j[1]["host"].is_null());
	EXPECT_EQ(j[2]["type"], "static");
	EXPECT_EQ(j[2]["bridge"], "");
	EXPECT_EQ(j[2]["port"], "");
}

// Whatever bytes a client's text holds, the response is valid UTF-8: valid
// sequences pass, every other byte becomes U+FFFD.
TEST(StatusApiTest, ClientTextsAlwaysGiveValidUtf8)
{
	const struct {
		std::string host, shown;
	} cases[] = {
	    {"caf\xc3\xa9", "caf\xc3\xa9"},
	    {"\xff"
	     "A\xfe",
	     "\xef\xbf\xbd"
	     "A\xef\xbf\xbd"},
	    {"cut\xe2\x98", "cut\xef\xbf\xbd"},
	    {"my laptop", "my laptop"},
	};
	for (const auto &c : cases) {
		auto s = router();
		s.bindings[0].host = c.host;
		const std::string text = web::json_text(web::bindings_json(s, {}));
		const auto back = nlohmann::json::parse(text); // throws on bad UTF-8
		EXPECT_EQ(back[0]["host"], c.shown) << c.host;
	}
}

TEST(StatusApiTest, PortsBridgeFromTheForwardingDatabase)
{
	const auto verdicts = web::parse_verdicts("verdicts: eth0.2 accepted 2 dropped 0\n");
	const auto j = web::ports_json(router(), verdicts, {{"eth0.2", "br-wan"}, {"ra0", "x"}});
	EXPECT_EQ(j[0]["bridge"], "br-lan_1");
	EXPECT_EQ(j[2]["port"], "eth0.2");
	EXPECT_EQ(j[2]["bridge"], "br-wan");
}

TEST(StatusApiTest, ServersTrustedForTheirLabel)
{
	const auto j = web::servers_json(router());
	ASSERT_EQ(j.size(), 3u);
	EXPECT_EQ(j[0]["trust"], "trusted");
	EXPECT_EQ(j[1]["trust"], "untrusted");
	EXPECT_EQ(j[1]["mask"], "");
	EXPECT_EQ(j[2]["trust"], "unset");
}

TEST(StatusApiTest, PortsMergeTrustSecureAndVerdicts)
{
	const auto verdicts =
	    web::parse_verdicts("verdicts: eth1 accepted 7 dropped 0\n"
	                        "verdicts: ra0 accepted 11 dropped 2\n"
	                        "verdicts: eth0.2 accepted 2 dropped 0\n"
	                        "capture: 3 frames lost (the workers fell behind)\n"
	                        "verdicts: no frame entered a bridge port\n");
	ASSERT_EQ(verdicts.size(), 3u);
	EXPECT_EQ(verdicts[1].dropped, 2u);
	const auto j = web::ports_json(router(), verdicts);
	ASSERT_EQ(j.size(), 3u);
	EXPECT_EQ(j[0], nlohmann::json({{"port", "ra0"},
	                                {"bridge", "br-lan_1"},
	                                {"secure", true},
	                                {"trusted_servers", {"02:5e:00:00:01:01"}},
	                                {"accepted", 11},
	                                {"dropped", 2}}));
	EXPECT_EQ(j[1]["port"], "eth1");
	EXPECT_EQ(j[1]["secure"], false);
	EXPECT_EQ(j[2]["port"], "eth0.2");
	EXPECT_EQ(j[2]["bridge"], "");
	// Without the daemon's counts they are null.
	EXPECT_TRUE(web::ports_json(router(), std::nullopt)[0]["accepted"].is_null());
}

TEST(StatusApiTest, Settings)
{
	const auto before = web::settings_json(router(), "/run/dhcp_snp", 1000 + 2399, "v", "live");
	EXPECT_EQ(before["enable"], 1);
	EXPECT_EQ(before["arp_check"], 0);
	EXPECT_TRUE(before["ip_check"].is_null());
	EXPECT_EQ(before["enforcement_from"], 1000 + 2400);
	EXPECT_EQ(before["enforcement_now"], false);
	EXPECT_EQ(web::settings_json(router(), "d", 1000 + 2400, "", "")["enforcement_now"], true);
	auto off = router();
	off.enable = 0;
	EXPECT_EQ(web::settings_json(off, "d", 1000 + 9999, "", "")["enforcement_now"], false);
}

} // namespace
