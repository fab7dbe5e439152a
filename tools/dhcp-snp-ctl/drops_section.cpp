// dhcp-snp-ctl status: what the module dropped, and whose frames.
#include "drops_section.h"

#include "terminal_text.h"

namespace ctl {

namespace {

// A text longer than width is kept whole: the columns after it shift, but nothing is cut off.
std::string pad(std::string s, std::size_t width)
{
	if (s.size() < width)
		s.resize(width, ' ');
	return s;
}

std::string port_of(const nlformat::Offender &o)
{
	return terminal_text(o.port) +
	       (o.bridge.empty() ? "" : " (" + terminal_text(o.bridge) + ")");
}

std::string drops_text(std::uint64_t n)
{
	return std::to_string(n) + (n == 1 ? " drop" : " drops");
}

} // namespace

std::string age_text(std::uint64_t seconds)
{
	if (seconds < 60)
		return std::to_string(seconds) + " s";
	if (seconds < 3600)
		return std::to_string(seconds / 60) + " min";
	// Whole minutes past the hour, rounded down and padded to two digits: 11045 s is 3 h, and
	// 11045 / 60 % 60 = 184 % 60 = 4, giving "3 h 04 min".
	const std::uint64_t min = seconds / 60 % 60;
	return std::to_string(seconds / 3600) + " h " + (min < 10 ? "0" : "") +
	       std::to_string(min) + " min";
}

std::string drops_section(const nlformat::DropCounters &c)
{
	std::string out = "drops\n";
	bool any = false;
	for (const nlformat::PortDrops &p : c.ports) {
		std::string line;
		// The index into drops is the reason's number. Zero counts are left out, and a port with
		// nothing but zeros gets no row.
		for (unsigned r = 0; r < p.drops.size(); r++)
			if (p.drops[r])
				line += (line.empty() ? "" : ", ") +
				        std::string(nlformat::drop_reason_name(r)) + " " +
				        std::to_string(p.drops[r]);
		if (line.empty())
			continue;
		any = true;
		// The entry with ifindex 0 has no single port to name, so its own port text is not used.
		out += "  " + pad(p.ifindex ? terminal_text(p.port) : "other ports", 12) + " " +
		       line + "\n";
	}
	if (!any)
		out += "  none\n";
	out += "drop reports sent " + std::to_string(c.reports_sent) + ", held back " +
	       std::to_string(c.reports_held_back) + ", lost " + std::to_string(c.reports_lost) +
	       "; events lost " + std::to_string(c.events_lost) + "\n";

	out += "last offenders\n";
	std::size_t shown = 0;
	for (const nlformat::Offender &o : c.offenders) { // the most recent first
		// The old value of shown is compared, so ten rows are printed and the eleventh offender
		// ends the loop.
		if (shown++ == kLastOffenders)
			break;
		out += "  " + o.mac + "  " + pad(o.ip, 15) + "  " + pad(port_of(o), 20) + "  " +
		       pad(std::string(nlformat::drop_reason_name(o.reason)), 12) + "  " +
		       pad(drops_text(o.drops), 10) + "  last " +
		       age_text(c.seconds_ago(o.last_seen)) + " ago\n";
	}
	if (c.offenders.empty())
		out += "  none\n";

	// A second walk over the whole list, not bound by kLastOffenders: a rogue server pushed out of
	// the rows above by ten later offenders still appears here, and a recent one appears in both.
	out += "rogue servers\n";
	bool rogue = false;
	for (const nlformat::Offender &o : c.offenders) {
		if (o.reason != DHCP_SNP_DROP_ROGUE_SERVER)
			continue;
		rogue = true;
		out += "  " + o.mac + "  " + pad(o.ip, 15) + "  " + pad(port_of(o), 20) + "  " +
		       pad(drops_text(o.drops), 10) + "  last seen " +
		       age_text(c.seconds_ago(o.last_seen)) + " ago\n";
	}
	if (!rogue)
		out += "  none\n";
	return out;
}

} // namespace ctl
