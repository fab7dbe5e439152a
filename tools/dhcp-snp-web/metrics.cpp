// The Prometheus text of /metrics.
#include "metrics.h"

#include <algorithm>
#include <cstdio>

namespace web {

namespace {

// One metric family: its help and type lines, then its samples.
class Family {
public:
	// The header is written on construction, so a family's samples must all be added before the
	// next Family starts on the same string; otherwise they would land under the wrong header.
	Family(std::string &out, const char *name, const char *type, const char *help)
	    : out_(out), name_(name)
	{
		out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " +
		        type + "\n";
	}
	Family &sample(double value, const std::string &labels = "")
	{
		char buf[32];
		// 17 significant digits are enough to write a double without loss, and whole counts below
		// 2^53 come out exact, with no decimal point. The longest result has 24 characters, so the
		// buffer never truncates.
		std::snprintf(buf, sizeof buf, "%.17g", value);
		out_ += name_ + (labels.empty() ? "" : "{" + labels + "}") + " " + buf + "\n";
		return *this;
	}

private:
	// Held by reference: the string must outlive the Family, and samples go straight to its end.
	std::string &out_;
	std::string name_;
};

// A label value: port names are the kernel's, but a backslash, quote or
// newline would end the value.
std::string label_value(const std::string &v)
{
	std::string out;
	for (const char c : v) {
		// The escape goes in before the character itself, so a"b becomes a\"b. A newline is
		// replaced by a backslash and the letter n, which keeps the sample on one line.
		if (c == '\\' || c == '"')
			out += '\\';
		out += c == '\n' ? std::string("\\n") : std::string(1, c);
	}
	return out;
}

void drop_metrics(std::string &out, const nlformat::DropCounters &c)
{
	Family drops(out, "dhcp_snp_drops_total", "counter",
	             "Frames the module dropped, by port and reason (port \"\": the ports beyond "
	             "those it counts one by one).");
	// Zero counts are written too, so a listed port has a series for every reason from the first
	// scrape on and rates can be computed from its first drop.
	for (const nlformat::PortDrops &p : c.ports)
		for (unsigned r = 0; r < p.drops.size(); r++)
			drops.sample(static_cast<double>(p.drops[r]),
			             "port=\"" + label_value(p.port) + "\",reason=\"" +
			                 std::string(nlformat::drop_reason_name(r)) + "\"");
	Family(out, "dhcp_snp_drop_reports_total", "counter",
	       "Drop reports of the module: sent on its drops group, held back by the rate limit "
	       "(or the table busy), lost (no memory).")
	    .sample(static_cast<double>(c.reports_sent), "outcome=\"sent\"")
	    .sample(static_cast<double>(c.reports_held_back), "outcome=\"held_back\"")
	    .sample(static_cast<double>(c.reports_lost), "outcome=\"lost\"");
	Family(out, "dhcp_snp_module_events_lost_total", "counter",
	       "Events the module could not build or deliver.")
	    .sample(static_cast<double>(c.events_lost));
	// Rogue servers are counted by reason and the rest are clients: 5 offenders with 2 rogue
	// servers give client 3 and rogue_server 2. The count cannot exceed the size, so the unsigned
	// subtraction below does not wrap.
	const auto rogue = std::count_if(c.offenders.begin(), c.offenders.end(), [](const auto &o) {
		return o.reason == DHCP_SNP_DROP_ROGUE_SERVER;
	});
	Family(out, "dhcp_snp_offenders", "gauge",
	       "Offenders (a MAC dropped for a reason) the module keeps, by kind.")
	    .sample(static_cast<double>(c.offenders.size() - static_cast<std::size_t>(rogue)),
	            "kind=\"client\"")
	    .sample(static_cast<double>(rogue), "kind=\"rogue_server\"");
}

} // namespace

std::string metrics_text(const ctlfiles::Snapshot &s, const EventCounts &events,
                         const nlformat::DropCounters *drops)
{
	// Static bindings are what remains of the total: 10 bindings with 7 dynamic give static 3.
	const auto dynamic = static_cast<std::size_t>(std::count_if(
	    s.bindings.begin(), s.bindings.end(), [](const auto &b) { return b.dynamic; }));
	// This count cuts across the types: a binding without an address is also in the dynamic or
	// static sample, so the two families must not be added up.
	const auto no_address = std::count_if(s.bindings.begin(), s.bindings.end(),
	                                      [](const auto &b) { return b.ip == "0.0.0.0"; });
	// Indexed by the numeric value of Trust, so its values must stay within 0 to 2; a further
	// trust value needs a larger array and a sample of its own below.
	std::size_t by_trust[3] = {};
	for (const ctlfiles::Server &v : s.servers)
		by_trust[static_cast<int>(ctlfiles::server_trust(v, s.trusted))]++;

	std::string out;
	Family(out, "dhcp_snp_bindings", "gauge", "Client bindings the module holds, by type.")
	    .sample(static_cast<double>(dynamic), "type=\"dynamic\"")
	    .sample(static_cast<double>(s.bindings.size() - dynamic), "type=\"static\"");
	Family(out, "dhcp_snp_bindings_without_address", "gauge",
	       "Bindings whose client has no address yet.")
	    .sample(static_cast<double>(no_address));
	Family(out, "dhcp_snp_dynamic_bindings_limit", "gauge",
	       "The most dynamic bindings the module stores; beyond it new clients are not bound.")
	    .sample(static_cast<double>(ctlfiles::kDynamicLimit));
	// Both sides are converted before dividing; an integer division would give 0 until the limit
	// was reached. A quarter of the limit gives 0.25.
	Family(out, "dhcp_snp_dynamic_bindings_fill_ratio", "gauge",
	       "Dynamic bindings as a share of the limit (1: new clients are not bound).")
	    .sample(static_cast<double>(dynamic) / static_cast<double>(ctlfiles::kDynamicLimit));
	Family(out, "dhcp_snp_servers", "gauge",
	       "DHCP servers seen, by the trust of the ports of their label (unset: no trusted "
	       "server is set there, every server passes).")
	    .sample(static_cast<double>(by_trust[static_cast<int>(ctlfiles::Trust::trusted)]),
	            "trust=\"trusted\"")
	    .sample(static_cast<double>(by_trust[static_cast<int>(ctlfiles::Trust::untrusted)]),
	            "trust=\"untrusted\"")
	    .sample(static_cast<double>(by_trust[static_cast<int>(ctlfiles::Trust::unset)]),
	            "trust=\"unset\"");
	Family(out, "dhcp_snp_events_received_total", "counter",
	       "Events of the module this server received.")
	    .sample(static_cast<double>(events.received));
	Family(out, "dhcp_snp_event_losses_total", "counter",
	       "Times the kernel dropped the module's events for this server (its queue was "
	       "full); each loss is followed by a dump.")
	    .sample(static_cast<double>(events.losses));
	// Without counters these families are left out altogether, so a scraper sees missing series
	// and not zeros that would look like a module that drops nothing.
	if (drops)
		drop_metrics(out, *drops);
	return out;
}

} // namespace web
