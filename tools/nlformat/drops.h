// The drop reports and drop counters of the DHCP_SNP family, decoded: what
// dhcp-snp-events prints and what a status tool reads.
//
// A drop report (command DHCP_SNP_CMD_DROP_REPORT on the family's "drops"
// group) carries one struct dhcp_snp_drop_report as attribute
// DHCP_SNP_ATTR_DROP_REPORT. The reply to DHCP_SNP_CMD_DROP_COUNTERS (asked
// for by any user, like the dump) carries one struct dhcp_snp_drop_totals
// (DHCP_SNP_ATTR_DROP_TOTALS), one struct dhcp_snp_drop_port_rec per port
// that dropped a frame (DHCP_SNP_ATTR_DROP_PORT), the module's clock
// (DHCP_SNP_ATTR_DROP_CLOCK) and one struct dhcp_snp_drop_offender_rec per
// offender it keeps (DHCP_SNP_ATTR_DROP_OFFENDER). Records are in the
// host's byte order except the addresses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dhcp_snp_uapi.h"

namespace nlformat {

// "rogue-server", "arp-sender", "ip-sender"; "unknown" for another number.
std::string_view drop_reason_name(unsigned reason);

// One drop report as a program uses it.
struct DropReport {
	std::string mac; // sender MAC, lower-case text
	std::string ip;  // sender IPv4 address, dotted text
	unsigned reason; // DHCP_SNP_DROP_*
	std::uint32_t ifindex;
	std::string port;        // the port's name
	std::string bridge;      // its bridge; "" when the module did not know it
	std::uint32_t tick;      // the module's tick counter at the drop (250 a second)
	std::uint32_t drops;     // drops of this offender and reason this report stands for
	std::uint32_t held_back; // reports held back by the rate limit before this one
};

// The report a message carries, or nullopt when it is not a drop report.
std::optional<DropReport> decode_drop_report(std::span<const std::uint8_t> msg);

// One port's drops by reason (index DHCP_SNP_DROP_*).
struct PortDrops {
	std::uint32_t ifindex; // 0: ports beyond those the module counts one by one
	std::string port;      // "" for ifindex 0
	std::array<std::uint64_t, DHCP_SNP_DROP_REASONS> drops{};
};

// One offender the module keeps: a MAC dropped for one reason.
struct Offender {
	std::string mac;
	std::string ip; // sender address of its last drop
	unsigned reason;
	std::uint32_t ifindex; // port of its last drop
	std::string port;
	std::string bridge; // "" when the module did not know it
	std::uint32_t first_seen;
	std::uint32_t last_seen;
	std::uint64_t drops; // since first_seen
};

struct DropCounters {
	std::uint64_t reports_sent = 0;
	std::uint64_t reports_held_back = 0; // over the rate limit (or the table busy)
	std::uint64_t reports_lost = 0;      // no memory for the message
	std::uint64_t events_lost = 0;       // events the module could not build
	std::vector<PortDrops> ports;        // in the module's order
	// The module's tick counter when it answered and its ticks a second;
	// hz 0 when the reply carried no clock (a module without offenders).
	std::uint32_t tick = 0;
	std::uint32_t hz = 0;
	std::vector<Offender> offenders; // the most recently seen first

	// Whole seconds from the module's tick t to its answer (0 without a
	// clock); the ticks wrap, so a tick up to 2^32 - 1 before is in the past.
	std::uint64_t seconds_ago(std::uint32_t t) const;
};

// The counters a reply to DHCP_SNP_CMD_DROP_COUNTERS carries, or nullopt
// when the message is not one.
std::optional<DropCounters> decode_drop_counters(std::span<const std::uint8_t> msg);

// The request for the counters (request and acknowledgement flags), with the
// family's message type family (the daemon's DHCP_SNP_GENL_ID, or the id the
// kernel gave the module's family) and sequence number seq.
std::vector<std::uint8_t> drop_counters_request(std::uint16_t family, std::uint32_t seq);

// Text forms of a report: the runner-like line ("drop reason=... mac=..."),
// a readable line (without time stamp) and a JSON object.
std::string drop_report_text(const DropReport &r);
std::string drop_report_readable(const DropReport &r);
std::string drop_report_json(const DropReport &r);

// The counters as lines: "drops PORT IFINDEX REASON COUNT" for every
// non-zero count, then "reports sent N held_back N lost N events_lost N",
// then "offender reason=R mac=M ip=A port=P ifindex=I bridge=B drops=N
// last_seen=S first_seen=S" per offender (seconds ago); and as one JSON
// object {"ports":[{"ifindex","port","rogue-server","arp-sender",
// "ip-sender"}...],"reports_sent",...,"offenders":[{"reason","mac","ip",
// "ifindex","port","bridge","drops","last_seen","first_seen"}...]} with the
// times in seconds ago.
std::string drop_counters_text(const DropCounters &c);
std::string drop_counters_json(const DropCounters &c);

} // namespace nlformat
