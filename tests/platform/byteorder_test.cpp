// Byte order and header layout as the wire has them, whatever the host's order:
// the conversions, and the IPv4 header's first byte read through its bit-fields.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

template <typename T>
std::vector<u8> bytes_of(T v)
{
	std::vector<u8> out(sizeof v);
	std::memcpy(out.data(), &v, sizeof v);
	return out;
}

template <typename T>
T from_bytes(std::vector<u8> b)
{
	T v;
	std::memcpy(&v, b.data(), sizeof v);
	return v;
}

TEST(ByteOrder, NetworkOrderIsMostSignificantByteFirst)
{
	EXPECT_EQ(bytes_of(cpu_to_be16(ETH_P_ARP)), (std::vector<u8>{0x08, 0x06}));
	EXPECT_EQ(bytes_of(cpu_to_be16(0x0102)), (std::vector<u8>{0x01, 0x02}));
	EXPECT_EQ(bytes_of(cpu_to_be32(0xC0A8010A)), (std::vector<u8>{192, 168, 1, 10}));
	EXPECT_EQ(be16_to_cpu(from_bytes<__be16>({0x81, 0x00})), ETH_P_8021Q);
	EXPECT_EQ(be32_to_cpu(from_bytes<__be32>({10, 0, 0, 254})), 0x0A0000FEu);
	// frag_off as the wire carries it: more fragments, offset 185 (1480 bytes).
	const u16 frag = be16_to_cpu(from_bytes<__be16>({0x20, 0xB9}));
	EXPECT_EQ(frag & IP_MF, IP_MF);
	EXPECT_EQ(frag & IP_OFFSET, 185);
}

TEST(ByteOrder, IpHeaderFirstByteIsVersionThenLength)
{
	struct Case {
		u8 first;
		unsigned version;
		unsigned ihl;
	};
	const Case cases[] = {
	    {0x45, 4, 5}, {0x4F, 4, 15}, {0x46, 4, 6}, {0x60, 6, 0}, {0x54, 5, 4}};
	for (const Case &c : cases) {
		u8 wire[sizeof(struct iphdr)] = {c.first};
		struct iphdr ip;
		std::memcpy(&ip, wire, sizeof ip);
		EXPECT_EQ(ip.version, c.version) << std::hex << int{c.first};
		EXPECT_EQ(ip.ihl, c.ihl) << std::hex << int{c.first};

		// And back: the fields written give the same first byte.
		struct iphdr out = {};
		out.version = c.version & 0xF;
		out.ihl = c.ihl & 0xF;
		std::memcpy(wire, &out, sizeof out);
		EXPECT_EQ(wire[0], c.first);
	}
}

TEST(ByteOrder, HeaderFieldsAtTheirWireOffsets)
{
	EXPECT_EQ(offsetof(struct ethhdr, h_proto), 12u);
	EXPECT_EQ(offsetof(struct iphdr, frag_off), 6u);
	EXPECT_EQ(offsetof(struct iphdr, protocol), 9u);
	EXPECT_EQ(offsetof(struct iphdr, saddr), 12u);
	EXPECT_EQ(offsetof(struct iphdr, daddr), 16u);
	EXPECT_EQ(offsetof(struct udphdr, dest), 2u);
	EXPECT_EQ(offsetof(struct arphdr, ar_op), 6u);
}

} // namespace
