// The JSON documents of dhcp-snp-web from the control files' listings, the
// forwarding database and the module's drop counters.
#include <gtest/gtest.h>

#include "control_files.h"
#include "status_api.h"

namespace {

// Drops on ra0 and on eth0.2, one port beyond the module's table, and two
// offenders kept: a client on ra0 and a rogue server on eth0.2.
nlformat::DropCounters drops()
{
	nlformat::DropCounters c;
	c.ports = {{3, "ra0", {0, 5, 2}}, {7, "eth0.2", {4, 0, 0}}, {0, "", {0, 1, 0}}};
	c.reports_sent = 3;
	c.reports_held_back = 2;
	c.tick = 25000;
	c.hz = 250;
	c.offenders = {
	    {"02:66:00:00:00:66", "192.168.1.254", DHCP_SNP_DROP_ROGUE_SERVER, 7, "eth0.2",
	     "br-wan", 20000, 24500, 4},
	    {"02:c1:00:00:00:11", "192.168.1.201", DHCP_SNP_DROP_ARP_SENDER, 3, "ra0", "br-lan_1",
	     1000, 2500, 5},
	};
	return c;
}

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
	const auto c = drops();
	const auto j = web::ports_json(router(), &c, {{"eth0.2", "br-wan"}, {"ra0", "x"}});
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

// Every port that is secure, has trusted servers or dropped frames, with its
// drops by reason (0 for a port that dropped none, null without counters).
TEST(StatusApiTest, PortsMergeTrustSecureAndDrops)
{
	const auto c = drops();
	const auto j = web::ports_json(router(), &c);
	ASSERT_EQ(j.size(), 3u) << "the ports beyond the module's table are no port";
	EXPECT_EQ(j[0],
	          nlohmann::json(
	              {{"port", "ra0"},
	               {"bridge", "br-lan_1"},
	               {"secure", true},
	               {"trusted_servers", {"02:5e:00:00:01:01"}},
	               {"drops", {{"rogue-server", 0}, {"arp-sender", 5}, {"ip-sender", 2}}}}));
	EXPECT_EQ(j[1]["port"], "eth1");
	EXPECT_EQ(j[1]["secure"], false);
	EXPECT_EQ(j[1]["drops"]["rogue-server"], 0);
	EXPECT_EQ(j[2]["port"], "eth0.2");
	EXPECT_EQ(j[2]["bridge"], "");
	EXPECT_EQ(j[2]["drops"]["rogue-server"], 4);
	EXPECT_TRUE(web::ports_json(router(), nullptr)[0]["drops"].is_null());
}

// /api/drops: the counters, the offenders the most recent first with their
// ages, and the rogue servers among them.
TEST(StatusApiTest, DropsWithOffendersAndRogueServers)
{
	const auto c = drops();
	const auto j = nlohmann::json::parse(web::json_text(web::drops_json(&c)));
	EXPECT_EQ(j["reports_sent"], 3);
	EXPECT_EQ(j["reports_held_back"], 2);
	ASSERT_EQ(j["ports"].size(), 3u);
	EXPECT_EQ(j["ports"][0]["arp-sender"], 5);
	ASSERT_EQ(j["offenders"].size(), 2u);
	EXPECT_EQ(j["offenders"][1], nlohmann::json({{"reason", "arp-sender"},
	                                             {"mac", "02:c1:00:00:00:11"},
	                                             {"ip", "192.168.1.201"},
	                                             {"ifindex", 3},
	                                             {"port", "ra0"},
	                                             {"bridge", "br-lan_1"},
	                                             {"drops", 5},
	                                             {"last_seen", 90},
	                                             {"first_seen", 96}}));
	ASSERT_EQ(j["rogue_servers"].size(), 1u);
	EXPECT_EQ(j["rogue_servers"][0]["mac"], "02:66:00:00:00:66");
	EXPECT_EQ(j["rogue_servers"][0]["last_seen"], 2);
	EXPECT_TRUE(web::drops_json(nullptr).is_null());
}

TEST(StatusApiTest, Settings)
{
	const auto before = web::settings_json(router(), "/run/dhcp_snp", 1000 + 2399, "d", "live");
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
