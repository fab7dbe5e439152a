// Decoding of the family's drop reports and drop counters, and their lines.
#include "drops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "json_object.h"
#include "message.h"
#include "platform/genetlink.h"
#include "platform/netlink.h"

namespace nlformat {

namespace {

// Decodes drop messages into plain structs, builds the request that asks for the counters, and
// renders the structs as text lines or JSON. Both decoders go through for_each_attr, which checks
// the headers and walks the attributes, and use record to accept a payload only at its exact size.
// The renderers work on the decoded structs alone and never see message bytes. Ages depend on the
// clock attribute, which may follow the offenders, so sorting waits until the walk has ended. No
// state is kept between calls.
constexpr std::size_t kAttrsAt = NLMSG_HDRLEN + GENL_HDRLEN;

template <std::size_t N>
std::string text(const char (&field)[N])
{
	// A field filled to its last byte has no NUL; strnlen then stops at N.
	return std::string(field, strnlen(field, N));
}

std::string mac_text(const std::uint8_t *mac)
{
	// Six pairs of digits and five colons are 17 characters, plus the NUL.
	char buf[18];
	std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
	              mac[3], mac[4], mac[5]);
	return buf;
}

std::string ip_text(std::uint32_t ip)
{
	std::uint8_t b[4];
	std::memcpy(b, &ip, sizeof b);
	return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
	       "." + std::to_string(b[3]);
}

// The family's message of command cmd: its attributes, one call of each
// (type, payload) in order; false when msg is not such a message or an
// attribute runs beyond it.
template <typename Each>
bool for_each_attr(std::span<const std::uint8_t> msg, std::uint8_t cmd, Each each)
{
	// decode_message leaves cmd at 0 unless the message has room for a first attribute header, so
	// bare headers are compared as command 0.
	const Message m = decode_message(msg);
	if (m.type != DHCP_SNP_GENL_ID || m.cmd != cmd || msg.size() < kAttrsAt)
		return false;
	// The smaller of the stated and the received length bounds the walk: bytes after the message
	// are ignored, and a cut-off message is not read past its end.
	const std::size_t end = m.len < msg.size() ? m.len : msg.size();
	std::size_t at = kAttrsAt;
	// Leftover bytes too few for an attribute header end the walk without an error.
	while (at + NLA_HDRLEN <= end) {
		nlattr nla;
		std::memcpy(&nla, msg.data() + at, sizeof nla);
		// nla_len counts its own header. A smaller value would wrap the payload size below, and 0
		// would keep the loop from advancing. Attributes before a bad one have already been passed
		// to each, so callers must check the result.
		if (nla.nla_len < NLA_HDRLEN || nla.nla_len > end - at)
			return false;
		each(nla.nla_type, msg.subspan(at + NLA_HDRLEN, nla.nla_len - NLA_HDRLEN));
		// nla_len leaves out the padding: a length of 13 advances by 16. After the last attribute
		// this may step past end, which the loop's test accepts as the finish.
		at += NLA_ALIGN(nla.nla_len);
	}
	return true;
}

// A record of exactly its size.
template <typename Rec>
bool record(std::span<const std::uint8_t> payload, Rec &out)
{
	// On a mismatch out stays untouched, and the callers skip the attribute rather than reject the
	// message.
	if (payload.size() != sizeof out)
		return false;
	// Copied rather than cast, since the payload may not be aligned for Rec.
	std::memcpy(&out, payload.data(), sizeof out);
	return true;
}

} // namespace

std::string_view drop_reason_name(unsigned reason)
{
	// These names are also the member keys in drop_counters_json, so changing one changes the JSON
	// format.
	switch (reason) {
	case DHCP_SNP_DROP_ROGUE_SERVER:
		return "rogue-server";
	case DHCP_SNP_DROP_ARP_SENDER:
		return "arp-sender";
	case DHCP_SNP_DROP_IP_SENDER:
		return "ip-sender";
	default:
		return "unknown";
	}
}

std::optional<DropReport> decode_drop_report(std::span<const std::uint8_t> msg)
{
	// Also the mark that a report was found: the first record of the right size wins, and later
	// ones are ignored.
	std::optional<DropReport> out;
	const bool ok =
	    for_each_attr(msg, DHCP_SNP_CMD_DROP_REPORT, [&](unsigned type, auto payload) {
		    dhcp_snp_drop_report rec;
		    if (type != DHCP_SNP_ATTR_DROP_REPORT || out || !record(payload, rec))
			    return;
		    const std::string bridge = text(rec.bridge);
		    out = DropReport{
		        mac_text(rec.mac), ip_text(rec.ip), rec.reason,
		        rec.ifindex,       text(rec.port),  bridge == "NULL" ? "" : bridge,
		        rec.tick,          rec.drops,       rec.held_back};
	    });
	// A malformed attribute discards the report even when a good record came before it.
	return ok ? out : std::nullopt;
}

std::uint64_t DropCounters::seconds_ago(std::uint32_t t) const
{
	// The subtraction is modulo 2^32, so a wrap between t and tick does no harm: tick 400 and t
	// 4294967196 are 500 ticks apart, 2 seconds at hz 250. The result is rounded down.
	return hz ? static_cast<std::uint32_t>(tick - t) / hz : 0;
}

std::optional<DropCounters> decode_drop_counters(std::span<const std::uint8_t> msg)
{
	DropCounters c;
	// Totals are the one required record; ports, clock and offenders may be absent from a valid
	// reply.
	bool totals = false;
	const bool ok =
	    for_each_attr(msg, DHCP_SNP_CMD_DROP_COUNTERS, [&](unsigned type, auto payload) {
		    dhcp_snp_drop_totals t;
		    dhcp_snp_drop_port_rec p;
		    dhcp_snp_drop_clock clock;
		    dhcp_snp_drop_offender_rec o;
		    // Attributes are accepted in any order. A repeated totals or clock record replaces the
		    // earlier one, while ports and offenders accumulate.
		    if (type == DHCP_SNP_ATTR_DROP_TOTALS && record(payload, t)) {
			    c.reports_sent = t.reports_sent;
			    c.reports_held_back = t.reports_held_back;
			    c.reports_lost = t.reports_lost;
			    c.events_lost = t.events_lost;
			    totals = true;
		    } else if (type == DHCP_SNP_ATTR_DROP_PORT && record(payload, p)) {
			    PortDrops d{p.ifindex, text(p.port), {}};
			    for (std::size_t r = 0; r < d.drops.size(); r++)
				    d.drops[r] = p.drops[r];
			    c.ports.push_back(std::move(d));
		    } else if (type == DHCP_SNP_ATTR_DROP_CLOCK && record(payload, clock)) {
			    c.tick = clock.tick;
			    c.hz = clock.hz;
		    } else if (type == DHCP_SNP_ATTR_DROP_OFFENDER && record(payload, o)) {
			    const std::string bridge = text(o.bridge);
			    c.offenders.push_back({mac_text(o.mac), ip_text(o.ip), o.reason,
			                           o.ifindex, text(o.port),
			                           bridge == "NULL" ? "" : bridge, o.first_seen,
			                           o.last_seen, o.drops});
		    }
	    });
	if (!ok || !totals)
		return std::nullopt;
	// Most recent first: ages against the reply's tick, so that wrapping
	// of the counter does not reorder them.
	std::stable_sort(c.offenders.begin(), c.offenders.end(),
	                 [&](const Offender &a, const Offender &b) {
		                 // With tick 10, a last_seen of 5 has age 5 and one of 4294967290 has age
		                 // 16, so 5 comes first although it is the smaller number. Equal ages keep
		                 // the reply's order.
		                 return static_cast<std::uint32_t>(c.tick - a.last_seen) <
		                        static_cast<std::uint32_t>(c.tick - b.last_seen);
	                 });
	return c;
}

std::vector<std::uint8_t> drop_counters_request(std::uint16_t family, std::uint32_t seq)
{
	nlmsghdr nlh{};
	genlmsghdr genl{};
	// The request has no attributes, so the two headers are its whole length.
	nlh.nlmsg_len = NLMSG_HDRLEN + GENL_HDRLEN;
	nlh.nlmsg_type = family;
	nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
	nlh.nlmsg_seq = seq;
	genl.cmd = DHCP_SNP_CMD_DROP_COUNTERS;
	genl.version = DHCP_SNP_GENL_VERSION;
	std::vector<std::uint8_t> out(nlh.nlmsg_len);
	std::memcpy(out.data(), &nlh, sizeof nlh);
	std::memcpy(out.data() + NLMSG_HDRLEN, &genl, sizeof genl);
	return out;
}

std::string drop_report_text(const DropReport &r)
{
	return "drop reason=" + std::string(drop_reason_name(r.reason)) + " mac=" + r.mac +
	       " ip=" + r.ip + " port=" + r.port + " ifindex=" + std::to_string(r.ifindex) +
	       " bridge=" + r.bridge + " tick=" + std::to_string(r.tick) +
	       " drops=" + std::to_string(r.drops) + " held_back=" + std::to_string(r.held_back);
}

std::string drop_report_readable(const DropReport &r)
{
	std::string line = "drop " + std::string(drop_reason_name(r.reason));
	// "drop rogue-server" has 17 characters, so one blank remains before the MAC. A reason name
	// longer than 12 characters needs a wider column, because resize also cuts.
	line.resize(18, ' ');
	line += r.mac + "  " + r.ip + "  " + r.port;
	if (!r.bridge.empty())
		line += "  " + r.bridge;
	// The line itself stands for one drop, so only a larger count is worth adding.
	if (r.drops > 1)
		line += "  " + std::to_string(r.drops) + " drops";
	if (r.held_back)
		line += "  (" + std::to_string(r.held_back) + " reports held back)";
	return line;
}

std::string drop_report_json(const DropReport &r)
{
	JsonObject o;
	o.string("kind", "drop")
	    .string("reason", drop_reason_name(r.reason))
	    .string("mac", r.mac)
	    .string("ip", r.ip)
	    .number("ifindex", r.ifindex)
	    .string("port", r.port);
	// raw writes the bare JSON null; string would put it in quotes.
	if (r.bridge.empty())
		o.raw("bridge", "null");
	else
		o.string("bridge", r.bridge);
	return o.number("tick", r.tick)
	    .number("drops", r.drops)
	    .number("held_back", r.held_back)
	    .str();
}

std::string drop_counters_text(const DropCounters &c)
{
	std::string out;
	for (const PortDrops &p : c.ports)
		for (unsigned r = 0; r < p.drops.size(); r++)
			if (p.drops[r])
				out += "drops " + (p.port.empty() ? std::string("other") : p.port) +
				       " " + std::to_string(p.ifindex) + " " +
				       std::string(drop_reason_name(r)) + " " +
				       std::to_string(p.drops[r]) + "\n";
	// Written even when every count is zero, so the text is never empty.
	out += "reports sent " + std::to_string(c.reports_sent) + " held_back " +
	       std::to_string(c.reports_held_back) + " lost " + std::to_string(c.reports_lost) +
	       " events_lost " + std::to_string(c.events_lost) + "\n";
	for (const Offender &o : c.offenders)
		out += "offender reason=" + std::string(drop_reason_name(o.reason)) +
		       " mac=" + o.mac + " ip=" + o.ip + " port=" + o.port +
		       " ifindex=" + std::to_string(o.ifindex) + " bridge=" + o.bridge +
		       " drops=" + std::to_string(o.drops) +
		       " last_seen=" + std::to_string(c.seconds_ago(o.last_seen)) +
		       " first_seen=" + std::to_string(c.seconds_ago(o.first_seen)) + "\n";
	return out;
}

std::string drop_counters_json(const DropCounters &c)
{
	std::string ports = "[";
	for (const PortDrops &p : c.ports) {
		JsonObject o;
		o.number("ifindex", p.ifindex).string("port", p.port);
		// Zero counts are kept here, unlike in the text form, so each port object has the same
		// keys.
		for (unsigned r = 0; r < p.drops.size(); r++)
			o.number(drop_reason_name(r), static_cast<long long>(p.drops[r]));
		// The opening bracket is already in ports, so a size above 1 means an earlier element
		// needs a comma.
		ports += (ports.size() > 1 ? "," : "") + o.str();
	}
	ports += "]";
	std::string offenders = "[";
	for (const Offender &o : c.offenders) {
		JsonObject j;
		j.string("reason", drop_reason_name(o.reason))
		    .string("mac", o.mac)
		    .string("ip", o.ip)
		    .number("ifindex", o.ifindex)
		    .string("port", o.port);
		if (o.bridge.empty())
			j.raw("bridge", "null");
		else
			j.string("bridge", o.bridge);
		j.number("drops", static_cast<long long>(o.drops))
		    .number("last_seen", static_cast<long long>(c.seconds_ago(o.last_seen)))
		    .number("first_seen", static_cast<long long>(c.seconds_ago(o.first_seen)));
		offenders += (offenders.size() > 1 ? "," : "") + j.str();
	}
	offenders += "]";
	// The two arrays are finished JSON and go in through raw; string would escape them into one
	// quoted text.
	return JsonObject()
	    .raw("ports", ports)
	    .number("reports_sent", static_cast<long long>(c.reports_sent))
	    .number("reports_held_back", static_cast<long long>(c.reports_held_back))
	    .number("reports_lost", static_cast<long long>(c.reports_lost))
	    .number("events_lost", static_cast<long long>(c.events_lost))
	    .raw("offenders", offenders)
	    .str();
}

} // namespace nlformat
