/*
 * Turns a stream of choice bytes into one Ethernet frame. shape_frame draws the kind of frame and
 * the addresses, then the builders append their headers to the same vector in wire order; IPv4 and
 * UDP go back to fill in their lengths once the payload is there. The same bytes and tables should
 * give the same frame, so the order of draws acts as the input format: an added or moved draw
 * changes the meaning of the bytes after it. An exhausted stream yields zeros, so choice 0 is what
 * short inputs get throughout.
 */
#include "frame_shapes.h"

#include <algorithm>

namespace reference {
namespace {

using Frame = std::vector<std::uint8_t>;

// Appends in network byte order: 0x0806 becomes 08 06. Bits above the low 16 are lost.
void put16(Frame &f, unsigned v)
{
	f.push_back(static_cast<std::uint8_t>(v >> 8));
	f.push_back(static_cast<std::uint8_t>(v));
}

template <size_t N>
void put(Frame &f, const std::array<std::uint8_t, N> &a)
{
	f.insert(f.end(), a.begin(), a.end());
}

void put_bytes(Frame &f, Choices &c, unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		f.push_back(c.byte());
}

template <size_t N>
std::array<std::uint8_t, N> made_up(Choices &c)
{
	std::array<std::uint8_t, N> a;
	for (auto &b : a)
		b = c.byte();
	return a;
}

// A bound MAC, a trusted server, broadcast, or one unknown to the tables.
Mac pick_mac(Choices &c, const Tables &t)
{
	// Three choices in eight aim at a bound MAC and one at a trusted server; with an empty table
	// these fall back to made-up addresses. An index is drawn from a single byte, so entries past
	// the first 256 are out of reach.
	switch (c.pick(8)) {
	case 0:
	case 1:
	case 2:
		if (!t.bindings.empty())
			return t.bindings[c.pick(static_cast<unsigned>(t.bindings.size()))].mac;
		return Mac{0x02, 0, 0, 0, 0, c.byte()};
	case 3:
		if (!t.trusted.empty())
			return t.trusted[c.pick(static_cast<unsigned>(t.trusted.size()))].mac;
		return Mac{0x02, 0, 0, 0, 1, c.byte()};
	case 4:
		return Mac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	case 5:
		return made_up<6>(c);
	default:
		return Mac{0x02, 0x5a, 0, 0, c.byte(), c.byte()};
	}
}

// The address bound to mac, 0.0.0.0, another binding's address, broadcast,
// or any.
Ip4 pick_ip(Choices &c, const Tables &t, const Mac &mac)
{
	switch (c.pick(6)) {
	case 0:
	case 1:
		for (const Binding &b : t.bindings)
			if (b.mac == mac)
				return b.ip;
		return Ip4{};
	case 2:
		return Ip4{};
	case 3:
		if (!t.bindings.empty())
			return t.bindings[c.pick(static_cast<unsigned>(t.bindings.size()))].ip;
		return Ip4{10, 0, 0, c.byte()};
	case 4:
		return Ip4{255, 255, 255, 255};
	default:
		return made_up<4>(c);
	}
}

void vlan_tags(Frame &f, Choices &c)
{
	// Five choices in eight give an untagged frame. Three tags are one more than the reference
	// follows, so such a frame is left unjudged.
	static constexpr unsigned counts[8] = {0, 0, 0, 0, 0, 1, 2, 3};
	for (unsigned n = counts[c.pick(8)]; n; n--) {
		put16(f, (c.byte() & 1) ? 0x88a8 : 0x8100);
		put_bytes(f, c, 2); // priority and VLAN id
	}
}

// Options as clients read them and as a rogue server shapes them: pads,
// message types, overload, end, other and cut options.
void dhcp_options(Frame &f, Choices &c, unsigned items)
{
	for (unsigned i = 0; i < items; i++) {
		switch (c.pick(8)) {
		case 0:
			f.insert(f.end(), 1 + c.pick(3), 0);
			break;
		case 1:
		case 2:
			// Types 0 to 9 are drawn; 0 is not a DHCP message type.
			f.insert(f.end(), {53, 1, static_cast<std::uint8_t>(c.pick(10))});
			break;
		case 3:
			f.insert(f.end(), {52, 1, static_cast<std::uint8_t>(1 + c.pick(3))});
			break;
		case 4:
			// The loop goes on after an end marker, so options behind the end occur too.
			f.push_back(255);
			break;
		case 5: {
			f.push_back(c.byte());
			unsigned n = c.pick(8);
			f.push_back(static_cast<std::uint8_t>(n));
			put_bytes(f, c, n);
			break;
		}
		case 6:
			// The length claims 200 to 255 bytes but none are added, so the option runs into
			// whatever follows or past the end.
			f.insert(f.end(), {c.byte(), static_cast<std::uint8_t>(200 + c.pick(56))});
			break;
		default:
			f.insert(f.end(), {51, 4});
			put_bytes(f, c, 4);
			break;
		}
	}
}

// A BOOTP message: operation, client hardware and your address, the sname
// and file fields (which option overload makes options), cookie, options.
void bootp(Frame &f, Choices &c, const Tables &t)
{
	// A 0 here stands for an operation drawn from the stream.
	static constexpr std::uint8_t ops[4] = {1, 2, 2, 0};
	const size_t start = f.size();
	std::uint8_t op = ops[c.pick(4)];
	f.push_back(op ? op : c.byte());
	f.insert(f.end(), {1, 6, 0});
	put_bytes(f, c, 4); // transaction
	f.insert(f.end(), 8, 0);
	put(f, pick_ip(c, t, Mac{})); // client address
	put(f, pick_ip(c, t, Mac{})); // your address
	f.insert(f.end(), 8, 0);
	put(f, pick_mac(c, t));
	f.insert(f.end(), 10, 0);
	Frame sname, file;
	dhcp_options(sname, c, c.pick(3));
	dhcp_options(file, c, c.pick(3));
	// Two items of at most 9 bytes each fit easily, so this only fills up with zeros, which read
	// as pad options.
	sname.resize(64);
	file.resize(128);
	f.insert(f.end(), sname.begin(), sname.end());
	f.insert(f.end(), file.begin(), file.end());
	if (f.size() - start != 236)
		f.resize(start + 236);
	// One choice in eight, and an exhausted stream, gives a cookie other than the magic one.
	if (c.pick(8) == 0)
		put_bytes(f, c, 4);
	else
		f.insert(f.end(), {99, 130, 83, 99});
	dhcp_options(f, c, c.pick(8));
}

void udp(Frame &f, Choices &c, const Tables &t)
{
	// A 0 stands for a port drawn from the stream, so {0, 68} reaches the client port from an
	// arbitrary source port.
	static constexpr unsigned pairs[8][2] = {{67, 68}, {67, 68}, {67, 68}, {68, 67},
	                                         {68, 67}, {0, 68},  {67, 67}, {0, 0}};
	const auto &pair = pairs[c.pick(8)];
	const size_t start = f.size();
	put16(f, pair[0] ? pair[0] : static_cast<unsigned>(c.byte() << 8 | c.byte()));
	put16(f, pair[1] ? pair[1] : static_cast<unsigned>(c.byte() << 8 | c.byte()));
	put16(f, 0); // length, below
	put16(f, 0);
	if (c.pick(8) == 0)
		put_bytes(f, c, c.pick(8)); // a payload too short for BOOTP
	else
		bootp(f, c, t);
	unsigned len = static_cast<unsigned>(f.size() - start);
	// The length normally covers header and payload, so 3 payload bytes give 11; one time in eight
	// it is drawn freely and may disagree with the data.
	if (c.pick(8) == 0)
		len = static_cast<unsigned>(c.byte() << 8 | c.byte());
	f[start + 4] = static_cast<std::uint8_t>(len >> 8);
	f[start + 5] = static_cast<std::uint8_t>(len);
}

void ipv4(Frame &f, Choices &c, const Tables &t, const Mac &src, const Mac &dst, bool is_udp)
{
	static constexpr unsigned frags[8] = {0, 0, 0, 0x4000, 0x2000, 0x2000, 1, 0x2001};
	unsigned ihl = 5;
	// Header lengths of 6 to 15 words bring options; 0 to 4 are shorter than the fixed header and
	// exist only in the field, since 20 bytes are still written.
	switch (c.pick(8)) {
	case 6:
		ihl = 6 + c.pick(10);
		break;
	case 7:
		ihl = c.pick(5);
		break;
	default:
		break;
	}
	const size_t start = f.size();
	// The cast keeps the low four bits of a drawn version, so the header length beside it stays
	// intact.
	f.push_back(static_cast<std::uint8_t>((c.pick(16) ? 4 : c.byte()) << 4 | ihl));
	f.push_back(0);
	put16(f, 0); // total length, below
	put_bytes(f, c, 2);
	unsigned frag = frags[c.pick(8)];
	// An odd table entry asks for a later fragment. The offset becomes 1 to 256 and is never 0:
	// 0x2001 with a drawn 4 gives 0x2005, 40 bytes in with more to follow.
	if (frag & 1)
		frag = (frag & 0x2000) | (1 + c.byte());
	put16(f, frag);
	f.push_back(64);
	// Even a frame without a built UDP header claims UDP one time in four, which puts arbitrary
	// bytes where the ports are read.
	f.push_back(is_udp || c.pick(4) == 0 ? 17 : c.byte());
	put16(f, 0);
	put(f, pick_ip(c, t, src));
	put(f, pick_ip(c, t, dst));
	if (ihl > 5)
		f.insert(f.end(), (ihl - 5) * 4, 1); // no-operation options
	if (is_udp)
		udp(f, c, t);
	else
		put_bytes(f, c, c.pick(32));
	// Bytes that shape_frame appends later are not counted and end up as trailing data behind the
	// packet.
	const unsigned total = static_cast<unsigned>(f.size() - start);
	f[start + 2] = static_cast<std::uint8_t>(total >> 8);
	f[start + 3] = static_cast<std::uint8_t>(total);
}

void arp(Frame &f, Choices &c, const Tables &t)
{
	static constexpr unsigned hw_types[4] = {1, 1, 6, 801};
	static constexpr unsigned ops[8] = {1, 1, 1, 2, 2, 2, 3, 0};
	unsigned hrd = hw_types[c.pick(4)];
	put16(f, c.pick(16) ? hrd : c.byte());
	put16(f, c.pick(8) ? 0x0800 : static_cast<unsigned>(c.byte() << 8 | c.byte()));
	// The lengths stay 6 and 4 whatever the hardware type. On a port with 8-byte addresses the
	// reference therefore reads the sender's IP address 2 bytes behind where it is written here.
	f.insert(f.end(), {6, 4});
	unsigned op = ops[c.pick(8)];
	put16(f, op ? op : static_cast<unsigned>(c.byte() << 8 | c.byte()));
	// Kept in a variable so that the IP address is drawn for the same MAC and the pair can match a
	// binding.
	const Mac sha = pick_mac(c, t);
	put(f, sha);
	put(f, pick_ip(c, t, sha));
	const Mac tha = pick_mac(c, t);
	put(f, tha);
	put(f, pick_ip(c, t, tha));
}

} // namespace

std::vector<std::uint8_t> shape_frame(Choices &c, const Tables &t)
{
	Frame f;
	// Kinds 0 to 3 are UDP, 4 is other IPv4, 5 and 6 are ARP, and 7 is IPv6 or a drawn EtherType.
	const unsigned kind = c.pick(8);
	const unsigned cut = c.pick(8) == 0 ? 1u + c.byte() : 0u; // per 256 of the frame kept
	const Mac dst = pick_mac(c, t);
	const Mac src = pick_mac(c, t);
	put(f, dst);
	put(f, src);
	vlan_tags(f, c);
	if (kind < 5) {
		put16(f, 0x0800);
		ipv4(f, c, t, src, dst, kind < 4);
	} else if (kind < 7) {
		put16(f, 0x0806);
		arp(f, c, t);
	} else {
		put16(f, c.pick(2) ? 0x86dd : static_cast<unsigned>(c.byte() << 8 | c.byte()));
	}
	auto rest = c.rest();
	f.insert(f.end(), rest.begin(), rest.end());
	// Cutting comes last, so the length fields still describe the uncut frame. A cut of 128 keeps
	// 30 of 60 bytes, 256 keeps everything, and at least one byte remains.
	if (cut)
		f.resize(std::max<size_t>(1, f.size() * cut / 256));
	return f;
}

} // namespace reference
