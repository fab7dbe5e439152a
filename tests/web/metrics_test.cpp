// /metrics: every sample line of the Prometheus text, its value counted
// here from the snapshot the module's state gives.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "metrics.h"

namespace {

// "name{labels}" → value of every sample line; the families' help and type
// lines counted apart.
std::map<std::string, double> samples(const std::string &text, int &comments)
{
	// Keyed by name and labels together, so the order of the lines in the text does not matter to
	// the tests.
	std::map<std::string, double> out;
	std::istringstream in(text);
	std::string line;
	comments = 0;
	while (std::getline(in, line)) {
		// Only these two prefixes are taken as comments. An empty line or any other text without a
		// number at its end makes std::stod throw, which fails the test.
		if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
			comments++;
			continue;
		}
		// The last blank, not the first, separates the value, so a blank inside a label's value
		// does no harm.
		const std::size_t blank = line.rfind(' ');
		out[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
	}
	return out;
}

TEST(MetricsTest, CountsOfTheModulesState)
{
	ctlfiles::Snapshot s;
	s.bindings = {
	    {"02:00:00:00:00:01", "192.168.1.5", "br-lan_1", 60, "a", "NULL", "NULL", true},
	    {"02:00:00:00:00:02", "0.0.0.0", "br-lan_1", 900, "NULL", "NULL", "NULL", true},
	    {"02:00:00:00:00:03", "0.0.0.0", "br-lan_1", 900, "NULL", "NULL", "NULL", true},
	    {"00:aa:bb:cc:dd:ee", "192.168.1.20", "NULL", 0, "NULL", "NULL", "NULL", false}};
	// The first server below has this entry's MAC address and counts as trusted; the two 02:66
	// servers with the same label 1 count as untrusted. The last one, with label 2, is expected as
	// unset and not as untrusted.
	s.trusted = ctlfiles::parse_trusted("eth1\tidx:2\tbr:br-lan_1\t02:5e:00:00:01:01\n");
	s.servers = ctlfiles::parse_servers("02:5e:00:00:01:01, 192.168.1.2, 255.255.255.0, 1\n"
	                                    "02:66:00:00:00:66, 192.168.1.254, , 1\n"
	                                    "02:66:00:00:00:67, 192.168.1.253, , 1\n"
	                                    "02:5e:00:00:02:01, 10.0.2.1, 255.255.255.0, 2\n");
	int comments = 0;
	// The pair gives the events received and the losses, which do not come from the snapshot.
	const auto m = samples(web::metrics_text(s, {17, 2}), comments);
	EXPECT_EQ(comments, 2 * 7); // help and type of each of the 7 families
	// The ratio is compared exactly. That works because 3 / 128 = 0.0234375 has a power of two
	// below the line and is exact as a double, provided the text prints all its digits.
	const std::map<std::string, double> want = {
	    {R"(dhcp_snp_bindings{type="dynamic"})", 3},
	    {R"(dhcp_snp_bindings{type="static"})", 1},
	    {"dhcp_snp_bindings_without_address", 2},
	    {"dhcp_snp_dynamic_bindings_limit", 128},
	    {"dhcp_snp_dynamic_bindings_fill_ratio", 3.0 / 128},
	    {R"(dhcp_snp_servers{trust="trusted"})", 1},
	    {R"(dhcp_snp_servers{trust="untrusted"})", 2},
	    {R"(dhcp_snp_servers{trust="unset"})", 1},
	    {"dhcp_snp_events_received_total", 17},
	    {"dhcp_snp_event_losses_total", 2},
	};
	EXPECT_EQ(m, want);
}

// With the module's drop counters: every port and reason, the reports by
// outcome, the module's lost events, the offenders by kind.
TEST(MetricsTest, DropsOfTheModulesCounters)
{
	nlformat::DropCounters c;
	// The three counts stand in the order rogue-server, arp-sender, ip-sender. The second port has
	// no name and appears with an empty label.
	c.ports = {{6, "ra1", {1, 9, 0}}, {0, "", {0, 0, 3}}};
	c.reports_sent = 4;
	c.reports_held_back = 5;
	c.reports_lost = 1;
	c.events_lost = 2;
	// Offenders are counted by kind, not by their drops: the second has 9 drops and adds 1 to the
	// clients. A rogue server is a kind of its own, and an ARP sender counts as a client.
	c.offenders = {{"02:66:00:00:00:66", "192.168.1.66", DHCP_SNP_DROP_ROGUE_SERVER, 6, "ra1",
	                "br-lan_1", 0, 0, 1},
	               {"02:c1:00:00:00:11", "192.168.1.77", DHCP_SNP_DROP_ARP_SENDER, 6, "ra1",
	                "br-lan_1", 0, 0, 9}};
	int comments = 0;
	// The snapshot and event counts are empty, yet their seven families still appear, which is why
	// the comment lines number 2 * 11 = 22.
	auto m = samples(web::metrics_text({}, {}, &c), comments);
	EXPECT_EQ(comments, 2 * (7 + 4));
	// Drops the lines of the seven families tested above. The first prefix covers both the drop
	// totals and the drop reports. Comments were counted before this and are not affected.
	std::erase_if(m, [](const auto &kv) {
		return !kv.first.starts_with("dhcp_snp_drop") &&
		       !kv.first.starts_with("dhcp_snp_module") &&
		       !kv.first.starts_with("dhcp_snp_offenders");
	});
	// Two ports with three reasons each make six lines, and a count of 0 still gets its line.
	// Whole maps are compared, so a missing or an extra series fails too.
	const std::map<std::string, double> want = {
	    {R"(dhcp_snp_drops_total{port="ra1",reason="rogue-server"})", 1},
	    {R"(dhcp_snp_drops_total{port="ra1",reason="arp-sender"})", 9},
	    {R"(dhcp_snp_drops_total{port="ra1",reason="ip-sender"})", 0},
	    {R"(dhcp_snp_drops_total{port="",reason="rogue-server"})", 0},
	    {R"(dhcp_snp_drops_total{port="",reason="arp-sender"})", 0},
	    {R"(dhcp_snp_drops_total{port="",reason="ip-sender"})", 3},
	    {R"(dhcp_snp_drop_reports_total{outcome="sent"})", 4},
	    {R"(dhcp_snp_drop_reports_total{outcome="held_back"})", 5},
	    {R"(dhcp_snp_drop_reports_total{outcome="lost"})", 1},
	    {"dhcp_snp_module_events_lost_total", 2},
	    {R"(dhcp_snp_offenders{kind="client"})", 1},
	    {R"(dhcp_snp_offenders{kind="rogue_server"})", 1},
	};
	EXPECT_EQ(m, want);
}

} // namespace
