// The verdict policy, one rule after another, over a frame parsed here from
// its bytes. Written for reading, not for speed: every rule is a plain test
// on the parsed fields and the tables.
#include "verdict_reference.h"

#include <algorithm>
#include <optional>

namespace reference {
namespace {

constexpr std::uint16_t ethertype_ipv4 = 0x0800;
constexpr std::uint16_t ethertype_arp = 0x0806;
constexpr std::uint16_t ethertype_vlan = 0x8100;
constexpr std::uint16_t ethertype_qinq = 0x88a8;
constexpr unsigned max_vlan_tags = 2;

constexpr std::uint8_t protocol_udp = 17;
constexpr std::uint16_t port_server = 67;
constexpr std::uint16_t port_client = 68;
constexpr std::uint8_t bootp_reply = 2;

constexpr std::uint16_t arp_request = 1;
constexpr std::uint16_t arp_reply = 2;

constexpr Ip4 no_address{0, 0, 0, 0};

// The frame's bytes, read by offset; a read past the end yields nothing.
class Bytes {
public:
	explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
	bool has(size_t off, size_t n) const { return off <= b_.size() && n <= b_.size() - off; }
	std::optional<std::uint8_t> u8(size_t off) const
	{
		return has(off, 1) ? std::optional<std::uint8_t>(b_[off]) : std::nullopt;
	}
	std::optional<std::uint16_t> u16(size_t off) const
	{
		if (!has(off, 2))
			return std::nullopt;
		return static_cast<std::uint16_t>(b_[off] << 8 | b_[off + 1]);
	}
	template <size_t N>
	std::array<std::uint8_t, N> array(size_t off) const
	{
		std::array<std::uint8_t, N> a{};
		std::copy_n(b_.begin() + static_cast<std::ptrdiff_t>(off), N, a.begin());
		return a;
	}
	size_t size() const { return b_.size(); }

private:
	std::span<const std::uint8_t> b_;
};

// The tables as the verdict on this frame sees them: the frame's own
// traffic learning happens before the IP check and is applied to this copy.
class State {
public:
	State(const Tables &t, const Port &p) : t_(t), port_(p), bindings_(t.bindings) {}

	// A binding of that MAC with exactly that address (0.0.0.0 matches an
	// address-less binding), of either type.
	bool bound(const Mac &mac, const Ip4 &ip) const
	{
		return std::any_of(bindings_.begin(), bindings_.end(),
		                   [&](const Binding &b) { return b.mac == mac && b.ip == ip; });
	}

	// The port has trusted servers and the source is none of them. Before
	// the escape time is over no server is refused.
	bool refused(const Mac &src) const
	{
		if (!t_.escape_over)
			return false;
		bool port_has_servers = false;
		for (const TrustedServer &s : t_.trusted) {
			if (s.ifindex != port_.ifindex)
				continue;
			if (s.mac == src)
				return false;
			port_has_servers = true;
		}
		return port_has_servers;
	}

	bool secure_port() const
	{
		return std::find(t_.secure.begin(), t_.secure.end(), port_.ifindex) !=
		       t_.secure.end();
	}

	// The IP check applies to an IPv4 frame on this port. (Its EtherType
	// test, 0x0800 right before the IPv4 header, holds for every frame
	// judged as IPv4 here: the innermost EtherType decided that.)
	bool ip_check_applies() const { return t_.ip_check && t_.escape_over && secure_port(); }
	bool arp_check_applies() const { return t_.arp_check && t_.escape_over && secure_port(); }

	// Learning from ordinary IPv4 traffic. On a wireless port a MAC without a
	// binding gets an address-less dynamic one, when the table has room. On
	// any other port the address-less dynamic binding of the destination MAC
	// takes the destination address (when it is not 0.0.0.0).
	void learn_from_traffic(const Mac &src, const Mac &dst, const Ip4 &daddr)
	{
		if (port_.wireless) {
			bool known = std::any_of(bindings_.begin(), bindings_.end(),
			                         [&](const Binding &b) { return b.mac == src; });
			if (!known && t_.room_for_dynamic)
				bindings_.push_back({src, no_address, true});
			return;
		}
		if (daddr == no_address)
			return;
		for (Binding &b : bindings_) {
			if (b.mac == dst && b.dynamic && b.ip == no_address)
				b.ip = daddr;
		}
	}

	const Port &port() const { return port_; }

private:
	const Tables &t_;
	const Port &port_;
	std::vector<Binding> bindings_;
};

Judgement drop_if(bool cond, Rule rule)
{
	return {cond ? Verdict::drop : Verdict::accept, rule};
}

// The IP check: on a secure port with the check on, the Ethernet source must
// be bound to the IPv4 source.
Judgement ip_check(const State &s, const Mac &src, const Ip4 &saddr, Rule rule)
{
	return drop_if(s.ip_check_applies() && !s.bound(src, saddr), rule);
}

struct Ipv4 {
	unsigned ihl_bytes;
	bool more_fragments;
	unsigned fragment_offset;
	std::uint8_t protocol;
	Ip4 saddr, daddr;
};

Judgement judge_ipv4(State &s, const Bytes &f, size_t off, const Mac &src, const Mac &dst)
{
	// Without a whole 20-byte header the frame passes untouched.
	if (!f.has(off, 20))
		return {Verdict::accept, Rule::ipv4_cut};
	const std::uint16_t frag = *f.u16(off + 6);
	const Ipv4 ip{
	    (*f.u8(off) & 0x0fu) * 4u, (frag & 0x2000) != 0, frag & 0x1fffu, *f.u8(off + 9),
	    f.array<4>(off + 12),      f.array<4>(off + 16)};

	// Ordinary traffic: learned from, then IP-checked.
	auto traffic = [&] {
		s.learn_from_traffic(src, dst, ip.daddr);
		return ip_check(s, src, ip.saddr, Rule::traffic);
	};

	// The UDP header is there to read only in a first fragment whose header
	// length is sound (at least 20 bytes, within the frame).
	const bool sound_ihl = ip.ihl_bytes >= 20 && f.has(off, ip.ihl_bytes);
	const size_t udp = off + ip.ihl_bytes;
	if (ip.protocol != protocol_udp || !sound_ihl || ip.fragment_offset != 0 || !f.has(udp, 8))
		return traffic();
	const std::uint16_t sport = *f.u16(udp);
	const std::uint16_t dport = *f.u16(udp + 2);
	const std::optional<std::uint8_t> bootp_op = f.u8(udp + 8);

	// A server's reply to a client, whatever its options say: refused when
	// the port has trusted servers and the source is none of them.
	const bool server_reply =
	    dport == port_client &&
	    (ip.more_fragments || sport == port_server || bootp_op == bootp_reply);
	if (server_reply && s.refused(src))
		return {Verdict::drop, Rule::server_reply};

	// A client's message to the server port from a secure port: from
	// 0.0.0.0 or from the sender's own bound address only. DHCP handling
	// after it never drops.
	if (sport == port_client && dport == port_server)
		return drop_if(s.ip_check_applies() && ip.saddr != no_address &&
		                   !s.bound(src, ip.saddr),
		               Rule::client_to_server);
	// A reply from the server port: IP-checked as any frame, not learned from.
	if (sport == port_server && dport == port_client)
		return ip_check(s, src, ip.saddr, Rule::server_to_client);
	// A first fragment to the client port: IP-checked, not learned from.
	if (dport == port_client && ip.more_fragments)
		return ip_check(s, src, ip.saddr, Rule::fragment_to_client);
	return traffic();
}

Judgement judge_arp(const State &s, const Bytes &f, size_t off)
{
	if (!s.arp_check_applies())
		return {Verdict::accept, Rule::arp_unchecked};
	// Fixed header (8 bytes), sender hardware address (6 bytes read), sender
	// protocol address behind as many hardware-address bytes as the port's.
	const size_t sha_off = off + 8;
	const size_t spa_off = sha_off + s.port().addr_len;
	if (!f.has(off, 8) || !f.has(sha_off, 6) || !f.has(spa_off, 4))
		return {Verdict::accept, Rule::arp_cut};
	const std::uint16_t hrd = *f.u16(off);
	const std::uint16_t pro = *f.u16(off + 2);
	const std::uint16_t op = *f.u16(off + 6);
	if (pro != ethertype_ipv4 || hrd != s.port().hw_type)
		return {Verdict::accept, Rule::arp_other};
	const Mac sha = f.array<6>(sha_off);
	const Ip4 spa = f.array<4>(spa_off);
	switch (op) {
	case arp_request: // a probe from 0.0.0.0 needs an address-less binding
		return drop_if(!s.bound(sha, spa), Rule::arp_request);
	case arp_reply: // a reply always names its sender's address
		return drop_if(spa == no_address || !s.bound(sha, spa), Rule::arp_reply);
	default:
		return {Verdict::accept, Rule::arp_other_op};
	}
}

} // namespace

Judgement judge(const Tables &tables, const Port &port, std::span<const std::uint8_t> frame)
{
	constexpr Judgement untouched{Verdict::accept, Rule::not_judged};
	const Bytes f(frame);
	if (f.size() < 14)
		return untouched;
	const Mac dst = f.array<6>(0);
	const Mac src = f.array<6>(6);

	// Up to two VLAN tags (802.1Q or 802.1ad) in front of the EtherType that
	// decides; a tag cut short, or a third, leaves the frame alone.
	size_t off = 14;
	std::uint16_t type = *f.u16(12);
	for (unsigned tags = 0; tags < max_vlan_tags; tags++) {
		if (type != ethertype_vlan && type != ethertype_qinq)
			break;
		if (!f.has(off, 4))
			return untouched;
		type = *f.u16(off + 2);
		off += 4;
	}

	State s(tables, port);
	if (type == ethertype_ipv4)
		return judge_ipv4(s, f, off, src, dst);
	if (type == ethertype_arp)
		return judge_arp(s, f, off);
	return untouched;
}

const char *verdict_name(Verdict v)
{
	return v == Verdict::drop ? "DROP" : "ACCEPT";
}

const char *rule_name(Rule r)
{
	static constexpr const char *names[] = {"not judged",
	                                        "IPv4 cut",
	                                        "server reply",
	                                        "client to server",
	                                        "server to client",
	                                        "fragment to client",
	                                        "traffic",
	                                        "ARP unchecked",
	                                        "ARP cut",
	                                        "ARP other",
	                                        "ARP request",
	                                        "ARP reply",
	                                        "ARP other operation"};
	static_assert(std::size(names) == static_cast<size_t>(Rule::count));
	return names[static_cast<size_t>(r)];
}

} // namespace reference
