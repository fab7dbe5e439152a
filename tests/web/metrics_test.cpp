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
	std::map<std::string, double> out;
	std::istringstream in(text);
	std::string line;
	comments = 0;
	while (std::getline(in, line)) {
		if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
			comments++;
			continue;
		}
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
	s.trusted = ctlfiles::parse_trusted("eth1\tidx:2\tbr:br-lan_1\t02:5e:00:00:01:01\n");
	s.servers = ctlfiles::parse_servers("02:5e:00:00:01:01, 192.168.1.2, 255.255.255.0, 1\n"
	                                    "02:66:00:00:00:66, 192.168.1.254, , 1\n"
	                                    "02:66:00:00:00:67, 192.168.1.253, , 1\n"
	                                    "02:5e:00:00:02:01, 10.0.2.1, 255.255.255.0, 2\n");
	int comments = 0;
	const auto m = samples(web::metrics_text(s, {17, 2}), comments);
	EXPECT_EQ(comments, 2 * 7); // help and type of each of the 7 families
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

} // namespace
