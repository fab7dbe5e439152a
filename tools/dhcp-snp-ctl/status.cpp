// dhcp-snp-ctl status: the ten files at a glance.
#include "status.h"

#include "terminal_text.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace ctl {

namespace {

// Negative marks a switch that could not be read. It is tested first, since as a truth value -1
// would come out as on.
std::string on_off(int v)
{
	return v < 0 ? "unreadable" : v ? "on" : "off";
}

// Local time without a date, so a moment on another day reads like one today.
std::string clock_time(std::time_t t)
{
	std::tm tm{};
	localtime_r(&t, &tm);
	char buf[16];
	std::strftime(buf, sizeof buf, "%H:%M", &tm);
	return buf;
}

// Only ever lengthens: a longer text is kept whole and pushes the later columns of its row to the
// right. The width counts bytes, so a UTF-8 name with multi-byte characters can come out narrower
// on screen.
std::string pad(std::string s, std::size_t width)
{
	if (s.size() < width)
		s.resize(width, ' ');
	return s;
}

// A client's text as a terminal may show it, in quotes so that blanks are
// seen; "NULL", the module's word for a text the client did not send, is "-".
std::string shown(const std::string &s)
{
	return s == "NULL" ? "-" : '"' + terminal_text(s) + '"';
}

std::string escape_line(const ctlfiles::Snapshot &s, std::time_t now)
{
	if (s.escape_time < 0)
		return "escape time  unreadable\n";
	std::string line = "escape time  " + std::to_string(s.escape_time) + " min after start-up";
	// Tested before the clock is looked at, because with snooping off no elapsed time makes
	// enforcement begin. An unreadable enable (negative) goes on to the time.
	if (s.enable == 0)
		return line + "; snooping is off, nothing is enforced\n";
	// An escape time of 0 needs no start time. Otherwise a files_time of 0 leaves nothing to count
	// from, so only the minutes are printed, with no claim about enforcement.
	if (s.escape_time == 0 || s.files_time == 0)
		return line + (s.escape_time == 0 ? ": enforcement on now\n" : "\n");
	const std::time_t from = s.files_time + static_cast<std::time_t>(s.escape_time) * 60;
	if (now >= from)
		return line + " (about " + clock_time(from) + "): enforcement on now\n";
	// Rounds the rest up to whole minutes: 61 s left gives (61 + 59) / 60 = 2, and 1 s gives 1. As
	// now is before from here, it never says 0 min.
	return line + ": enforcement off until about " + clock_time(from) + " (" +
	       std::to_string((from - now + 59) / 60) + " min)\n";
}

// "a, b, c", sorted, so that the module's table order does not show.
std::string joined(std::vector<std::string> names)
{
	std::sort(names.begin(), names.end());
	std::string out;
	for (const std::string &n : names)
		out += (out.empty() ? "" : ", ") + n;
	return out;
}

std::string trusted_section(const ctlfiles::Snapshot &s)
{
	std::string out = "trusted DHCP servers\n";
	// The pair as key gathers the ports of one server on one bridge into a single row, and the map
	// orders the rows by bridge, then MAC.
	std::map<std::pair<std::string, std::string>, std::vector<std::string>>
	    ports; // (bridge, MAC)
	for (const auto &e : s.trusted)
		ports[{e.bridge, e.server_mac}].push_back(e.port);
	if (ports.empty())
		return out + "  none: offers from every server pass\n";
	for (const auto &[key, names] : ports)
		out +=
		    "  " + pad(key.first, 12) + " " + key.second + "  on " + joined(names) + "\n";
	return out;
}

std::string secure_section(const ctlfiles::Snapshot &s)
{
	std::string out = "secure ports\n";
	std::map<std::string, std::vector<std::string>> ports; // by bridge
	for (const auto &p : s.secure)
		ports[p.bridge].push_back(p.port);
	if (ports.empty())
		return out + "  none: no ARP or IP sender is checked\n";
	for (const auto &[bridge, names] : ports)
		out += "  " + pad(bridge, 12) + " " + joined(names) + "\n";
	return out;
}

std::string bindings_section(const ctlfiles::Snapshot &s)
{
	// count_if gives a signed count, cast here for unsigned arithmetic with size(). It cannot
	// exceed size(), so the static count below does not wrap.
	const auto dynamic = static_cast<std::size_t>(std::count_if(
	    s.bindings.begin(), s.bindings.end(), [](const auto &b) { return b.dynamic; }));
	const auto no_address = std::count_if(s.bindings.begin(), s.bindings.end(),
	                                      [](const auto &b) { return b.ip == "0.0.0.0"; });
	std::string out = "bindings     " + std::to_string(s.bindings.size()) + " (" +
	                  std::to_string(dynamic) + " dynamic, " +
	                  std::to_string(s.bindings.size() - dynamic) + " static), " +
	                  std::to_string(no_address) + " without an address\n";
	// Static bindings do not count towards this limit, so the table can have more rows than that
	// without this line.
	if (dynamic >= ctlfiles::kDynamicLimit)
		out += "  " + std::to_string(dynamic) + " of " +
		       std::to_string(ctlfiles::kDynamicLimit) + ": new clients are not bound\n";
	std::vector<ctlfiles::Binding> rows = s.bindings;
	ctlfiles::sort_for_reading(rows);
	for (const auto &b : rows)
		out += "  " + b.mac + "  " + pad(b.ip, 15) + "  " +
		       pad(b.bridge == "NULL" ? "-" : terminal_text(b.bridge), 10) + "  " +
		       pad(b.dynamic ? "renew " + std::to_string(b.renew) + " s" : "static", 14) +
		       "  host " + pad(shown(b.host), 14) + "  uid " + shown(b.uid) + "  vendor " +
		       shown(b.vendor) + "\n";
	return out;
}

std::string servers_section(const ctlfiles::Snapshot &s)
{
	std::string out = "servers seen\n";
	if (s.servers.empty())
		return out + "  none\n";
	for (const auto &v : s.servers) {
		std::string trust;
		switch (ctlfiles::server_trust(v, s.trusted)) {
		case ctlfiles::Trust::trusted:
			trust = "trusted";
			break;
		case ctlfiles::Trust::untrusted:
			trust = "NOT trusted";
			break;
		case ctlfiles::Trust::unset:
			trust = "no trusted server set there";
		}
		out += "  " + v.mac + "  " + pad(v.ip, 15) + "  mask " + pad(v.mask, 15) +
		       "  label " + pad(v.label, 3) + "  " + trust + "\n";
	}
	return out;
}

} // namespace

// Uses the now it is given instead of reading the clock. The problems come last, after sections
// built from whatever the snapshot holds.
std::string format_status(const ctlfiles::Snapshot &s, const std::string &dir, std::time_t now)
{
	std::string out = "dhcp-snp status of " + dir + "\n";
	out += "switches     snooping " + on_off(s.enable) + ", ARP check " + on_off(s.arp_check) +
	       ", IP check " + on_off(s.ip_check) + "\n";
	out += escape_line(s, now);
	out += trusted_section(s);
	out += secure_section(s);
	out += bindings_section(s);
	out += servers_section(s);
	for (const std::string &p : s.problems)
		out += "unreadable   " + p + "\n";
	return out;
}

} // namespace ctl
