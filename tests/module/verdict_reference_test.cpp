// The verdict reference (fuzz/reference) on its own, pinned by hand-written
// cases of the policy, and the module held to it over many thousands of
// shaped frames on changing tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/dhcp_snp_main.h"
#include "drops.h"
#include "frame_shapes.h"
#include "frames.h"
#include "module_verdicts.h"
#include "router.h"
#include "sim/sim.h"
#include "verdict_reference.h"

namespace {

using reference::Binding;
using reference::Judgement;
using reference::Port;
using reference::Rule;
using reference::Tables;
using reference::Verdict;
using Bytes = std::vector<std::uint8_t>;

// Offsets in an untagged frame with a 20-byte IPv4 header.
constexpr size_t ip_frag = 14 + 6;
// Ethernet, IPv4 and UDP headers add up to 42. The cookie of the DHCP options lies 236 bytes
// further on, at 278, which is how one of the cases spoils it.
constexpr size_t bootp_op = 14 + 20 + 8;

const frames::Mac server{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// Differs from the server in its second byte only, so a comparison that skips that byte would take
// it for trusted.
const frames::Mac rogue{0x00, 0xee, 0x22, 0x33, 0x44, 0x55};
const frames::Mac client{0x00, 0x1a, 0x2b, 0x00, 0x00, 0x01};  // bound to 10.0.0.1
const frames::Mac pending{0x00, 0x1a, 0x2b, 0x00, 0x00, 0x02}; // dynamic, no address
const frames::Mac fixed{0x00, 0x5e, 0x5e, 0x00, 0x00, 0x01};   // static 10.1.0.1
const frames::Mac stranger{0x00, 0x1a, 0x2b, 0x00, 0x00, 0x09};
const frames::Ip4 client_ip{10, 0, 0, 1};
const frames::Ip4 fixed_ip{10, 1, 0, 1};
const frames::Ip4 foreign_ip{10, 0, 0, 99};
const frames::Ip4 zero{0, 0, 0, 0};

const Port wireless{3, true};  // secure, trusted server
const Port wired{4, false};    // trusted server, not secure
const Port open_port{7, true}; // neither secure nor with trusted servers
// Hardware type 6 with addresses of 8 bytes, for which the sender's IP address in an ARP frame is
// not at the usual Ethernet offset.
const Port odd_hw{6, true, 6, 8};

// The common starting point of the cases: all checks on and the escape time over. It is built anew
// on each call, so a case can change its copy freely.
Tables policy_tables()
{
	Tables t;
	// The order is relied on: the learning test below reaches the entry of pending as index 1.
	t.bindings = {{client, client_ip, true}, {pending, zero, true}, {fixed, fixed_ip, false}};
	t.trusted = {{3, server}, {4, server}};
	// Port 4 has a trusted server but is left out here, which lets the cases test the server check
	// apart from the address checks.
	t.secure = {3, 6};
	t.ip_check = t.arp_check = t.escape_over = true;
	return t;
}

// The client hardware address inside the message stays that of client whatever the Ethernet source
// is, so a case varies only the sender that the frame itself shows.
Bytes dhcp(const frames::Mac &src, int sport, int dport, const std::vector<std::uint8_t> &options,
           frames::Ip4 sip = zero)
{
	frames::DhcpFrame f;
	f.src = src;
	f.chaddr = client;
	f.sip = sip;
	f.sport = sport;
	f.dport = dport;
	f.options = options;
	return f.build();
}

Bytes reply(const frames::Mac &src, const std::vector<std::uint8_t> &options)
{
	return dhcp(src, 67, 68, options);
}

// Takes the frame by value and returns the changed copy. Checksums are not worked out again, and
// at() throws if the offset lies beyond the frame.
Bytes with(Bytes b, size_t off, std::uint8_t v)
{
	b.at(off) = v;
	return b;
}

// Meant for shortening: a length greater than the frame would pad it with zeros instead. For
// example, 14 + 19 leaves the IPv4 header one byte short.
Bytes cut(Bytes b, size_t n)
{
	b.resize(n);
	return b;
}

Bytes udp(const frames::Mac &src, frames::Ip4 sip, int sport, int dport, int len = 8)
{
	frames::Ipv4Frame f;
	f.src = src;
	f.dst = {0x02, 0, 0, 0, 0, 1};
	f.sip = sip;
	f.dip = {10, 0, 0, 254};
	f.proto = 17;
	f.sport = sport;
	f.dport = dport;
	f.len = len;
	return f.build();
}

Bytes arp(int op, const frames::Mac &sha, frames::Ip4 spa, int htype = 1)
{
	frames::ArpFrame f;
	f.op = op;
	f.sha = sha;
	f.spa = spa;
	f.htype = htype;
	return f.build();
}

Bytes tagged(Bytes b, std::vector<std::uint16_t> tpids)
{
	Bytes tags;
	// Each tag is four bytes: the TPID in network byte order, then tag control 0x0005, which is
	// VLAN 5. The first TPID ends up outermost, so {0x88a8, 0x8100} gives 88 a8 00 05 81 00 00 05
	// and moves the IP header back by eight bytes.
	for (std::uint16_t t : tpids)
		tags.insert(tags.end(), {static_cast<std::uint8_t>(t >> 8),
		                         static_cast<std::uint8_t>(t), 0x00, 0x05});
	// Each tag goes in front of the EtherType: TPID, tag control, then the
	// EtherType that follows.
	b.insert(b.begin() + 12, tags.begin(), tags.end());
	return b;
}

// One frame with the judgement expected for it. The optional change is applied to a fresh set of
// tables before judging; left null, the common tables are used as they are.
struct Case {
	const char *name;
	Port port;
	Bytes frame;
	Verdict verdict;
	Rule rule;
	std::function<void(Tables &)> change = nullptr;
};

constexpr Verdict A = Verdict::accept;
constexpr Verdict D = Verdict::drop;

const std::vector<std::uint8_t> offer{53, 1, 2};
// Option 0 is a pad of a single byte with no length, so a parser that expects a length after it
// would miss the message type that follows.
const std::vector<std::uint8_t> padded_offer{0, 53, 1, 2};
const std::vector<std::uint8_t> padded_ack{0, 0, 0, 53, 1, 5};

// Verdict and rule are both given, because a frame can get the right verdict for the wrong reason.
// Many cases come in pairs that differ in one condition, such as the port or a switch, so that
// condition alone accounts for the difference.
std::vector<Case> policy_cases()
{
	return {
	    // Server replies: refused whatever the options, from a source that is
	    // not trusted on a port that has trusted servers.
	    {"rogue OFFER", wired, reply(rogue, offer), D, Rule::server_reply},
	    {"rogue OFFER behind a pad", wired, reply(rogue, padded_offer), D, Rule::server_reply},
	    {"rogue ACK behind three pads", wired, reply(rogue, padded_ack), D, Rule::server_reply},
	    {"rogue NAK", wired, reply(rogue, {53, 1, 6}), D, Rule::server_reply},
	    {"BOOTP reply without a message type", wired, reply(rogue, {}), D, Rule::server_reply},
	    {"rogue reply with a wrong cookie", wired, with(reply(rogue, offer), bootp_op + 236, 0),
	     D, Rule::server_reply},
	    {"BOOTREPLY to 68 from another source port", wired,
	     with(dhcp(rogue, 1067, 68, offer), bootp_op, 2), D, Rule::server_reply},
	    {"BOOTREQUEST to 68 from another source port is traffic", wired,
	     with(dhcp(rogue, 1067, 68, offer), bootp_op, 1), A, Rule::traffic},
	    {"first fragment to 68 from another source port", wired,
	     with(dhcp(rogue, 1067, 68, offer), ip_frag, 0x20), D, Rule::server_reply},
	    {"trusted server's padded OFFER", wired, reply(server, padded_offer), A,
	     Rule::server_to_client},
	    {"rogue OFFER on a port without trusted servers", open_port, reply(rogue, offer), A,
	     Rule::server_to_client},
	    {"rogue OFFER before the escape time is over", wired, reply(rogue, offer), A,
	     Rule::server_to_client, [](Tables &t) { t.escape_over = false; }},
	    {"reply behind two VLAN tags", wired, tagged(reply(rogue, offer), {0x88a8, 0x8100}), D,
	     Rule::server_reply},
	    // DHCP ports on a secure port with the IP check on.
	    {"client message from 0.0.0.0", wireless, dhcp(stranger, 68, 67, {53, 1, 1}), A,
	     Rule::client_to_server},
	    {"client message from its bound address", wireless,
	     dhcp(client, 68, 67, {53, 1, 3}, client_ip), A, Rule::client_to_server},
	    {"client message from a foreign address", wireless,
	     dhcp(client, 68, 67, {53, 1, 3}, foreign_ip), D, Rule::client_to_server},
	    {"client message from a foreign address, IP check off", wireless,
	     dhcp(client, 68, 67, {53, 1, 3}, foreign_ip), A, Rule::client_to_server,
	     [](Tables &t) { t.ip_check = false; }},
	    {"client message from a foreign address on a wired port", wired,
	     dhcp(client, 68, 67, {53, 1, 3}, foreign_ip), A, Rule::client_to_server},
	    {"server-port reply from an unbound source on a secure port", wireless,
	     dhcp(server, 67, 68, offer, foreign_ip), D, Rule::server_to_client},
	    {"trusted server's reply from 0.0.0.0 without a binding", wireless,
	     dhcp(server, 67, 68, offer, zero), D, Rule::server_to_client},
	    {"server-port reply from an address-less binding's 0.0.0.0", wireless,
	     dhcp(pending, 67, 68, offer, zero), A, Rule::server_to_client,
	     [](Tables &t) {
		     t.trusted.push_back({3, pending});
	     }},
	    {"first fragment to 68 from a trusted source, unbound", wireless,
	     with(dhcp(server, 1067, 68, offer, foreign_ip), ip_frag, 0x20), D,
	     Rule::fragment_to_client},
	    // Ordinary traffic: learned from, then IP-checked.
	    {"bound client", wireless, udp(client, client_ip, 5000, 53), A, Rule::traffic},
	    {"static binding", wireless, udp(fixed, fixed_ip, 5000, 53), A, Rule::traffic},
	    {"spoofed source", wireless, udp(client, foreign_ip, 5000, 53), D, Rule::traffic},
	    {"spoofed source on a port that is not secure", wired,
	     udp(client, foreign_ip, 5000, 53), A, Rule::traffic},
	    {"spoofed source before the escape time is over", wireless,
	     udp(client, foreign_ip, 5000, 53), A, Rule::traffic,
	     [](Tables &t) { t.escape_over = false; }},
	    {"new wireless client from 0.0.0.0 gets its binding first", wireless,
	     udp(stranger, zero, 5000, 53), A, Rule::traffic},
	    {"new wireless client from 0.0.0.0, table full", wireless,
	     udp(stranger, zero, 5000, 53), D, Rule::traffic,
	     [](Tables &t) { t.room_for_dynamic = false; }},
	    {"new wireless client with an address", wireless, udp(stranger, foreign_ip, 5000, 53),
	     D, Rule::traffic},
	    {"UDP 67 to 67 is traffic", wireless, udp(client, foreign_ip, 67, 67), D,
	     Rule::traffic},
	    {"later fragment of a client message is traffic", wireless,
	     with(dhcp(client, 68, 67, {53, 1, 3}, foreign_ip), ip_frag + 1, 0x10), D,
	     Rule::traffic},
	    {"header length below 5 words is traffic", wireless,
	     with(dhcp(client, 68, 67, {53, 1, 3}, foreign_ip), 14, 0x44), D, Rule::traffic},
	    {"spoof behind two VLAN tags", wireless,
	     tagged(udp(client, foreign_ip, 5000, 53), {0x8100, 0x8100}), D, Rule::traffic},
	    {"behind three VLAN tags nothing is judged", wireless,
	     tagged(udp(client, foreign_ip, 5000, 53), {0x8100, 0x8100, 0x8100}), A,
	     Rule::not_judged},
	    {"VLAN tag cut short", wireless,
	     Bytes{1, 2, 3, 4, 5, 6, 0, 0x1a, 0x2b, 0, 0, 1, 0x81, 0, 0}, A, Rule::not_judged},
	    {"IPv4 header cut short", wireless, cut(udp(client, foreign_ip, 1, 2), 14 + 19), A,
	     Rule::ipv4_cut},
	    // ARP on secure ports.
	    {"request from a bound sender", wireless, arp(1, client, client_ip), A,
	     Rule::arp_request},
	    {"request from an unbound sender", wireless, arp(1, client, foreign_ip), D,
	     Rule::arp_request},
	    {"probe with an address-less binding", wireless, arp(1, pending, zero), A,
	     Rule::arp_request},
	    {"probe without an address-less binding", wireless, arp(1, client, zero), D,
	     Rule::arp_request},
	    {"reply from an unbound sender", wireless, arp(2, client, foreign_ip), D,
	     Rule::arp_reply},
	    {"reply from a bound sender", wireless, arp(2, fixed, fixed_ip), A, Rule::arp_reply},
	    {"reply from 0.0.0.0", wireless, arp(2, pending, zero), D, Rule::arp_reply},
	    {"reply on a wired port", wired, arp(2, client, foreign_ip), A, Rule::arp_unchecked},
	    {"reply with the ARP check off", wireless, arp(2, client, foreign_ip), A,
	     Rule::arp_unchecked, [](Tables &t) { t.arp_check = false; }},
	    {"other operation", wireless, arp(3, client, foreign_ip), A, Rule::arp_other_op},
	    {"hardware type not the port's", wireless, arp(2, client, foreign_ip, 6), A,
	     Rule::arp_other},
	    {"the port's own hardware type and address length", odd_hw,
	     [] {
		     // 8-byte hardware addresses: the sender address follows two bytes later.
		     Bytes b = arp(2, client, foreign_ip, 6);
		     // The ARP header takes 8 bytes and the sender's hardware address 6, so the two zeros
		     // go in at offset 28 and lengthen that address to 8 bytes.
		     b.insert(b.begin() + 14 + 8 + 6, {0, 0});
		     std::copy(client_ip.begin(), client_ip.end(), b.begin() + 14 + 8 + 8);
		     return b;
	     }(),
	     A, Rule::arp_reply},
	    {"too short for the sender address", wireless, cut(arp(2, client, foreign_ip), 14 + 17),
	     A, Rule::arp_cut},
	};
}

TEST(VerdictReference, StatesThePolicy)
{
	for (const Case &c : policy_cases()) {
		// Built inside the loop so that the change made for one case does not carry over to the
		// next.
		Tables t = policy_tables();
		if (c.change)
			c.change(t);
		const Judgement j = reference::judge(t, c.port, c.frame);
		// Does not stop at a failure, so one run names every case that disagrees.
		EXPECT_EQ(j.verdict, c.verdict) << c.name;
		EXPECT_EQ(j.rule, c.rule) << c.name << ": " << reference::rule_name(j.rule);
	}
}

// Traffic learning on a wired port gives an address-less binding of the
// destination MAC its destination address before the check.
TEST(VerdictReference, WiredLearningBeforeTheCheck)
{
	Tables t = policy_tables();
	// This port is not secure in the common tables, and without the address check both judgements
	// would be accepted whether or not anything was learned.
	t.secure.push_back(wired.ifindex);
	frames::Ipv4Frame f;
	// Using one MAC and one address for both ends lets a single frame do two things: its
	// destination teaches the binding the address, and its source is then checked against that
	// same binding.
	f.src = f.dst = pending;
	f.sip = f.dip = foreign_ip;
	f.proto = 17;
	EXPECT_EQ(reference::judge(t, wired, f.build()).verdict, Verdict::accept);
	// The drop expected next also shows that judging leaves the caller's tables alone: had the
	// first call stored the learned address in them, the binding would now match even as a static
	// one.
	t.bindings[1].dynamic = false; // only dynamic bindings learn
	EXPECT_EQ(reference::judge(t, wired, f.build()).verdict, Verdict::drop);
}

// Seeded random choices shaped into frames on the router with two bridges,
// the switches and the escape time changed now and then, the clock moved on
// so that bindings age out, the table filled by learning; every verdict of
// the module must be the reference's, and every rule must be reached with
// each of its outcomes.
TEST(VerdictReference, ModuleAgreesOnShapedFrames)
{
	constexpr unsigned frames_per_load = 40000;
	// A fixed seed makes a failure repeatable. Every draw comes from this one generator, so adding
	// or moving a call to it changes all the frames after it.
	std::mt19937 rng(20261226);
	// Counts how often a rule gave a verdict, for the coverage checks at the end; a pair that
	// never came up reads as zero.
	std::map<std::pair<Rule, Verdict>, unsigned> reached;
	unsigned failures = 0;
	for (unsigned dyn : {100u, 127u}) {
		reference::load_guest_router(dyn, 8);
		for (unsigned i = 0; i < frames_per_load; i++) {
			if (i % 64 == 0) {
				// Three separate groups of three bits from one draw. The first two values are true
				// in 7 of 8 draws and the third in 1 of 8: 73, which is 1 + 8 + 64, gives true,
				// true, false, while 0 gives false, false, true. As 0 is a multiple of 64, they
				// are set before the first frame of each load.
				const unsigned s = rng();
				reference::set_switches(
				    {(s & 7) != 0, (s & 56) != 0, (s & 448) == 0});
			}
			if (i % 1000 == 999)
				sim::advance(rng() % 250000);
			// Between 0 and 419 bytes, so the shaping also has to cope with few choices or none at
			// all.
			Bytes choices(rng() % 420);
			for (auto &b : choices)
				b = static_cast<std::uint8_t>(rng());
			reference::Choices c(choices);
			// The module's tables are read again for each frame, since the frames before it may
			// have taught the module new bindings.
			const Bytes frame = reference::shape_frame(c, reference::module_tables());
			const char *port =
			    reference::guest_router_ports[rng() %
			                                  std::size(reference::guest_router_ports)];
			Judgement j{};
			// Returns a description if the two disagree and nothing if they agree, and fills in
			// the reference's judgement for the count below.
			if (auto fault = reference::compare_verdict(port, frame, &j)) {
				// Only the first five disagreements are printed, but all are counted, so one fault
				// does not flood the output with up to 80000 messages.
				if (failures++ < 5)
					ADD_FAILURE() << *fault;
			}
			reached[std::make_pair(j.rule, j.verdict)]++;
		}
		// The order matters: the module is unloaded, then the allocations are checked for
		// leftovers, and only then is the simulation reset for the next load.
		cleanup_module();
		EXPECT_EQ(sim::live_allocations(), 0);
		sim::reset();
	}
	EXPECT_EQ(failures, 0u) << "frames on which the module and the reference disagree";
	// Agreement means little for a rule that no frame reached, so these rules must each have
	// dropped more than ten frames.
	for (Rule r :
	     {Rule::server_reply, Rule::client_to_server, Rule::server_to_client,
	      Rule::fragment_to_client, Rule::traffic, Rule::arp_request, Rule::arp_reply}) {
		EXPECT_GT(reached[std::make_pair(r, Verdict::drop)], 10u)
		    << reference::rule_name(r) << " DROP";
		// A server reply judged by this rule is always a refused one; a permitted reply is counted
		// under server_to_client, so no accepted frames are expected here.
		if (r != Rule::server_reply) {
			EXPECT_GT(reached[std::make_pair(r, Verdict::accept)], 10u)
			    << reference::rule_name(r) << " ACCEPT";
		}
	}
	// These rules let a frame pass without an address check, so acceptance is the only outcome
	// asked of them.
	for (Rule r : {Rule::not_judged, Rule::ipv4_cut, Rule::arp_unchecked, Rule::arp_cut,
	               Rule::arp_other, Rule::arp_other_op})
		EXPECT_GT(reached[std::make_pair(r, Verdict::accept)], 10u)
		    << reference::rule_name(r);
}

// The reason a drop by the reference's rule is counted under.
unsigned drop_reason(Rule r)
{
	// Only meaningful for a rule that led to a drop. The default stands for the IP address check,
	// which is shared by ordinary traffic, both DHCP directions and fragments to the client; a
	// rule that only accepts would land there too, so the verdict has to be looked at first.
	switch (r) {
	case Rule::server_reply:
		return DHCP_SNP_DROP_ROGUE_SERVER;
	case Rule::arp_request:
	case Rule::arp_reply:
		return DHCP_SNP_DROP_ARP_SENDER;
	default:
		return DHCP_SNP_DROP_IP_SENDER;
	}
}

// Shaped frames on every port: the drop counters the module reports (to a
// user without administrator rights) are, port by port and reason by
// reason, the drops the reference decided, and a listener of the drops
// group hears only reports of such drops.
TEST(VerdictReference, DropCountersFollowTheReferencesDrops)
{
	std::mt19937 rng(20261227);
	// Both maps are keyed by port name and reason: one is filled from the reference's judgements,
	// the other from the counters the module sends.
	std::map<std::pair<std::string, unsigned>, std::uint64_t> want, got;
	reference::load_guest_router(100, 8);
	// Opened before the first frame, so that no report is sent while nobody is listening.
	const u32 drops = sim::socket_open({.join_drops = true});
	unsigned reports = 0;
	for (unsigned i = 0; i < 20000; i++) {
		if (i % 500 == 499)
			sim::advance(rng() % 5000);
		Bytes choices(rng() % 420);
		for (auto &b : choices)
			b = static_cast<std::uint8_t>(rng());
		reference::Choices c(choices);
		const Bytes frame = reference::shape_frame(c, reference::module_tables());
		const char *port =
		    reference::guest_router_ports[rng() % std::size(reference::guest_router_ports)];
		Judgement j{};
		// Stops at the first disagreement, as the counters could not be expected to match after
		// it.
		ASSERT_FALSE(reference::compare_verdict(port, frame, &j).has_value());
		if (j.verdict == Verdict::drop)
			want[{port, drop_reason(j.rule)}]++;
		// Emptied after every frame, which ties a report to the frame just judged and lets its
		// port and reason be checked. A drop without a report is accepted here, so the number of
		// reports may be lower than the number of drops.
		for (const auto &m : sim::socket_recv(drops)) {
			const auto r = nlformat::decode_drop_report(m);
			ASSERT_TRUE(r.has_value());
			EXPECT_EQ(r->port, port);
			EXPECT_EQ(j.verdict, Verdict::drop);
			EXPECT_EQ(r->reason, drop_reason(j.rule));
			reports++;
		}
	}
	// A second socket without administrator rights, which is enough to read the counters.
	const u32 sock = sim::socket_open({.admin = false});
	sim::socket_send(sock, nlformat::drop_counters_request(DHCP_SNP_GENL_ID, 1));
	const auto msgs = sim::socket_recv(sock);
	ASSERT_FALSE(msgs.empty());
	const auto counters = nlformat::decode_drop_counters(msgs[0]);
	ASSERT_TRUE(counters.has_value());
	// Zero counters are left out because the expected map has entries only for drops that
	// happened; a stored zero would make the two maps differ.
	for (const auto &p : counters->ports)
		for (unsigned r = 0; r < DHCP_SNP_DROP_REASONS; r++)
			if (p.drops[r])
				got[{p.port, r}] = p.drops[r];
	EXPECT_EQ(got, want);
	// Compared with the reports received and not with the drops, since not every drop has to be
	// reported.
	EXPECT_EQ(counters->reports_sent, reports);
	// Keeps the checks inside the receiving loop from passing merely because hardly any report
	// arrived.
	EXPECT_GT(reports, 10u);
	// Three reasons on each of two secure ports make six, and rogue servers on one further port
	// make seven.
	EXPECT_EQ(want.size(), 7u) << "every reason on both secure ports, and rogue servers";
	cleanup_module();
	// Checked after the unload, when nothing of the module may remain allocated, and before the
	// reset.
	EXPECT_EQ(sim::live_allocations(), 0);
	sim::reset();
}

} // namespace
