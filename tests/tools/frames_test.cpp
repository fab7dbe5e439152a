// The frame builders: byte layout of each kind, IPv4 checksum, DHCP padding,
// the end option and the UDP length override; the address and hex parsers.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// With an IPv4 header of 20 bytes and no IP options, these come to 14, 34, 42 and 282. The 240
// bytes before the options are 236 of fixed BOOTP fields and the 4-byte cookie.
constexpr std::size_t kIp = 14;          // IPv4 header in the frame
constexpr std::size_t kUdp = kIp + 20;   // UDP header
constexpr std::size_t kBootp = kUdp + 8; // DHCP message
constexpr std::size_t kOptions = kBootp + 240;

// at() throws on a frame that is too short, so the test fails instead of reading past the end.
unsigned be16(const Bytes &b, std::size_t at)
{
	return static_cast<unsigned>(b.at(at) << 8 | b.at(at + 1));
}

// Does no range check: at + n must lie within b. expect_fields asserts this before it calls.
Bytes slice(const Bytes &b, std::size_t at, std::size_t n)
{
	return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// The ones' complement sum over a correct header, checksum included, is 0xffff.
unsigned header_sum(const Bytes &b)
{
	unsigned sum = 0;
	for (std::size_t i = 0; i < 20; i += 2)
		sum += be16(b, kIp + i);
	// Adds the carries back into the low 16 bits until none is left, since one fold can itself
	// produce a carry.
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	return sum;
}

// A run of expected bytes; at counts from the start of the frame, not from the header that the
// bytes belong to.
struct Field {
	const char *what;
	std::size_t at;
	Bytes bytes;
};

// The ASSERT returns from this helper alone: later fields in the list go unchecked, but the
// calling test carries on.
void expect_fields(const Bytes &frame, std::initializer_list<Field> fields)
{
	for (const Field &f : fields) {
		ASSERT_LE(f.at + f.bytes.size(), frame.size()) << f.what;
		EXPECT_EQ(slice(frame, f.at, f.bytes.size()), f.bytes) << f.what;
	}
}

TEST(DhcpFrameTest, LaysOutEthernetIpv4UdpAndBootp)
{
	frames::DhcpFrame f;
	f.chaddr = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
	f.yiaddr = {192, 168, 1, 10};
	f.sip = {192, 168, 1, 1};
	f.dip = {192, 168, 1, 10};
	f.dst = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
	f.src = frames::Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	f.msg_type(5).hostname("pc");
	const Bytes b = f.build();

	ASSERT_EQ(b.size(), kBootp + 300);
	// The message is padded to 300 bytes, so the UDP length is 308 (0x0134) and the IP total
	// length 328 (0x0148). The header words without the checksum add up to 0x209b4, which folds to
	// 0x09b6, and its complement is the expected 0xf649.
	expect_fields(b, {
	                     {"eth dst", 0, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
	                     {"eth src", 6, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
	                     {"ethertype", 12, {0x08, 0x00}},
	                     {"version, ihl, tos", kIp, {0x45, 0x00}},
	                     {"total length", kIp + 2, {0x01, 0x48}},
	                     {"id, fragment", kIp + 4, {0, 0, 0, 0}},
	                     {"ttl, proto", kIp + 8, {64, 17}},
	                     {"checksum", kIp + 10, {0xf6, 0x49}},
	                     {"sip, dip", kIp + 12, {192, 168, 1, 1, 192, 168, 1, 10}},
	                     {"ports", kUdp, {0, 67, 0, 68}},
	                     {"udp length, checksum", kUdp + 4, {0x01, 0x34, 0, 0}},
	                     {"op htype hlen hops", kBootp, {2, 1, 6, 0}},
	                     {"ciaddr", kBootp + 12, {0, 0, 0, 0}},
	                     {"yiaddr", kBootp + 16, {192, 168, 1, 10}},
	                     {"chaddr", kBootp + 28, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0, 0}},
	                     {"cookie", kBootp + 236, {99, 130, 83, 99}},
	                     {"options", kOptions, {53, 1, 5, 12, 2, 'p', 'c', 255, 0}},
	                 });
	EXPECT_EQ(b.back(), 0);
}

// The header fields that malformed and overloaded messages need: the client
// address, another cookie, and the two fields that option 52 lends to options.
TEST(DhcpFrameTest, PlacesCiaddrCookieSnameAndFile)
{
	frames::DhcpFrame f;
	f.ciaddr = {192, 168, 1, 10};
	f.cookie = {99, 130, 83, 98};
	f.sname = {53, 1, 2, 255};
	f.file = {0, 53, 1, 5};
	const Bytes b = f.build();
	// sname runs for 64 bytes from 44 and file for 128 bytes from 108, ending where the cookie
	// starts at 236. The extra 0 expected after each short value shows that the rest of the field
	// is not filled with something else.
	expect_fields(b, {
	                     {"ciaddr", kBootp + 12, {192, 168, 1, 10}},
	                     {"sname", kBootp + 44, {53, 1, 2, 255, 0}},
	                     {"file", kBootp + 108, {0, 53, 1, 5, 0}},
	                     {"cookie", kBootp + 236, {99, 130, 83, 98}},
	                 });
	f.file.assign(129, 0);
	EXPECT_THROW(f.build(), std::out_of_range) << "the file field holds 128 bytes";
}

TEST(DhcpFrameTest, DefaultsBroadcastFromTheClientAddress)
{
	frames::DhcpFrame f;
	f.chaddr = {2, 0, 0, 0, 0, 9};
	f.msg_type(1);
	const Bytes b = f.build();
	expect_fields(b, {
	                     {"eth dst", 0, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
	                     {"eth src is chaddr", 6, {2, 0, 0, 0, 0, 9}},
	                     {"checksum", kIp + 10, {0x79, 0xa6}},
	                     {"sip, dip", kIp + 12, {0, 0, 0, 0, 255, 255, 255, 255}},
	                 });
}

TEST(DhcpFrameTest, MessageTypeChoosesOpAndPorts)
{
	struct Case {
		int type;
		std::uint8_t op;
		unsigned sport, dport;
	};
	// Types 1, 3, 4, 7 and 8 come from a client: op 1, port 68 to 67. The others go the opposite
	// way with op 2, including the unknown type 9 and type 0, which here means that msg_type is
	// not called.
	const Case cases[] = {
	    {0, 2, 67, 68}, {1, 1, 68, 67}, {2, 2, 67, 68}, {3, 1, 68, 67}, {4, 1, 68, 67},
	    {5, 2, 67, 68}, {6, 2, 67, 68}, {7, 1, 68, 67}, {8, 1, 68, 67}, {9, 2, 67, 68},
	};
	for (const Case &c : cases) {
		frames::DhcpFrame f;
		if (c.type)
			f.msg_type(c.type);
		const Bytes b = f.build();
		EXPECT_EQ(b[kBootp], c.op) << "type " << c.type;
		EXPECT_EQ(be16(b, kUdp), c.sport) << "type " << c.type;
		EXPECT_EQ(be16(b, kUdp + 2), c.dport) << "type " << c.type;
	}
}

TEST(DhcpFrameTest, FirstMessageTypeDecidesAndExplicitPortsWin)
{
	frames::DhcpFrame f;
	// Both options are written, but op follows the first type, 3. That type would give source port
	// 68, so the 67 read back proves that the explicit port wins.
	f.msg_type(3).msg_type(2);
	f.sport = 67;
	f.dport = 67;
	const Bytes b = f.build();
	EXPECT_EQ(f.type, 3);
	EXPECT_EQ(b[kBootp], 1);
	EXPECT_EQ(be16(b, kUdp), 67u);
	EXPECT_EQ(be16(b, kUdp + 2), 67u);
	expect_fields(b, {{"both types in order", kOptions, {53, 1, 3, 53, 1, 2, 255}}});
}

TEST(DhcpFrameTest, OptionsAreEncodedInCallOrder)
{
	frames::DhcpFrame f;
	f.lease(86400)
	    .t1(0x01020304)
	    .server_id({10, 0, 0, 1})
	    .mask({255, 255, 255, 0})
	    .vendor("MSFT")
	    .clientid({1, 0xaa})
	    .params({1, 3, 6})
	    .opt(33, {})
	    .raw({0xde, 0xad});
	// Without padding the frame stops at the end option, so the slice below can be compared as a
	// whole.
	f.pad = false;
	const Bytes b = f.build();
	// Numbers are big-endian: 86400 is 0x00015180. An option with no data still takes two bytes
	// (33, 0), while raw bytes go in without a code or a length.
	const Bytes want = {51, 4, 0x00, 0x01, 0x51, 0x80, 58,  4,   1, 2,  3, 4,    54,   4,   10,
	                    0,  0, 1,    1,    4,    255,  255, 255, 0, 60, 4, 'M',  'S',  'F', 'T',
	                    61, 2, 1,    0xaa, 55,   3,    1,   3,   6, 33, 0, 0xde, 0xad, 255};
	EXPECT_EQ(slice(b, kOptions, b.size() - kOptions), want);
}

TEST(DhcpFrameTest, EndPaddingAndUdpLength)
{
	struct Case {
		const char *what;
		std::size_t option_bytes; // raw bytes after the cookie
		bool end, pad;
		std::optional<int> udplen;
		std::size_t msg_len; // DHCP message bytes in the frame
		unsigned udp_field;  // UDP length field
		bool has_end;
	};
	// The message is 240 bytes plus the raw bytes plus one for the end option, padded up to 300.
	// So 59 raw bytes make exactly 300, 60 make 301 and get no padding, and 3 with neither end nor
	// padding make 243.
	const Case cases[] = {
	    {"short: padded to 300", 3, true, true, {}, 300, 308, true},
	    {"end option counts toward 300", 59, true, true, {}, 300, 308, true},
	    {"one byte over 300 stays", 60, true, true, {}, 301, 309, true},
	    {"long message stays", 100, true, true, {}, 341, 349, true},
	    {"no end, still padded", 3, false, true, {}, 300, 308, false},
	    {"no pad", 3, true, false, {}, 244, 252, true},
	    {"no end, no pad", 3, false, false, {}, 243, 251, false},
	    {"udplen overrides the field only", 3, true, true, 20, 300, 20, true},
	    {"udplen above the real length", 3, true, true, 1400, 300, 1400, true},
	};
	for (const Case &c : cases) {
		frames::DhcpFrame f;
		f.raw(Bytes(c.option_bytes, 0x42));
		f.end = c.end;
		f.pad = c.pad;
		f.udplen = c.udplen;
		const Bytes b = f.build();
		ASSERT_EQ(b.size(), kBootp + c.msg_len) << c.what;
		EXPECT_EQ(be16(b, kUdp + 4), c.udp_field) << c.what;
		// 28 is the IPv4 header plus the UDP header. The total length follows the real message
		// even when udplen puts another number in the UDP field.
		EXPECT_EQ(be16(b, kIp + 2), 28 + c.msg_len) << c.what;
		EXPECT_EQ(header_sum(b), 0xffffu) << c.what;
		const std::size_t after = kOptions + c.option_bytes;
		// With neither end nor padding the frame stops at this offset, so the size is checked
		// before the byte is read. The raw bytes are 0x42 and cannot be mistaken for the end
		// option.
		EXPECT_EQ(after < b.size() && b[after] == 255, c.has_end) << c.what;
		for (std::size_t i = after + (c.has_end ? 1 : 0); i < b.size(); i++)
			ASSERT_EQ(b[i], 0) << c.what << " padding at " << i;
	}
}

TEST(DhcpFrameTest, RefusesWhatItCannotEncode)
{
	frames::DhcpFrame f;
	// An option's code and its length take one byte each, so 256 is the first value refused for
	// either. opt throws at the call, whereas a port is a plain field and is only checked in
	// build.
	EXPECT_THROW(f.opt(12, Bytes(256, 'a')), std::out_of_range);
	EXPECT_THROW(f.opt(256, {}), std::out_of_range);
	frames::DhcpFrame port;
	port.sport = 65536;
	EXPECT_THROW(port.build(), std::out_of_range);
	frames::DhcpFrame huge;
	huge.raw(Bytes(65536, 0));
	EXPECT_THROW(huge.build(), std::out_of_range);
}

TEST(ArpFrameTest, LaysOutEthernetAndArp)
{
	// src is left unset here, and the expected bytes show sha used as the Ethernet source.
	frames::ArpFrame request;
	request.sha = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	request.spa = {192, 168, 1, 10};
	request.tpa = {192, 168, 1, 1};
	frames::ArpFrame odd = request;
	odd.op = 2;
	odd.src = frames::Mac{2, 2, 2, 2, 2, 2};
	odd.dst = {3, 3, 3, 3, 3, 3};
	odd.tha = {4, 4, 4, 4, 4, 4};
	odd.htype = 6;
	odd.ptype = 0x86dd;
	// hlen and plen are only written into the header: the frame keeps its 42 bytes, and the
	// address fields stay at the offsets for 6-byte and 4-byte addresses.
	odd.hlen = 16;
	odd.plen = 255;

	// The acceptance frame of the runner, byte for byte.
	const Bytes want_request = {
	    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x06,
	    0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
	    192,  168,  1,    10,   0,    0,    0,    0,    0,    0,    192,  168,  1,    1};
	EXPECT_EQ(request.build(), want_request);

	const Bytes b = odd.build();
	ASSERT_EQ(b.size(), 42u);
	expect_fields(b, {
	                     {"eth dst", 0, {3, 3, 3, 3, 3, 3}},
	                     {"eth src", 6, {2, 2, 2, 2, 2, 2}},
	                     {"htype ptype hlen plen op", 14, {0, 6, 0x86, 0xdd, 16, 255, 0, 2}},
	                     {"sha", 22, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
	                     {"tha", 32, {4, 4, 4, 4, 4, 4}},
	                 });
	odd.op = 65536;
	EXPECT_THROW(odd.build(), std::out_of_range);
}

TEST(Ipv4FrameTest, LaysOutHeaderAndPorts)
{
	struct Case {
		const char *what;
		int proto;
		int len;
		std::optional<int> sport, dport;
		Bytes payload;
	};
	// Ports go into the first four payload bytes for UDP and TCP only. A missing port is written
	// as 0, and a payload of 3 bytes cuts the destination port in half.
	const Case cases[] = {
	    {"icmp default", 1, 8, {}, {}, Bytes(8, 0)},
	    {"udp ports", 17, 8, 68, 67, {0, 68, 0, 67, 0, 0, 0, 0}},
	    {"tcp ports", 6, 20, 1234, 80, {0x04, 0xd2, 0, 80}},
	    {"ports ignored for icmp", 1, 4, 68, 67, {0, 0, 0, 0}},
	    {"only what fits", 17, 3, 68, 67, {0, 68, 0}},
	    {"empty payload", 17, 0, 68, 67, {}},
	    {"one port", 17, 4, {}, 67, {0, 0, 0, 67}},
	};
	for (const Case &c : cases) {
		frames::Ipv4Frame f;
		f.src = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
		f.dst = {2, 0, 0, 0, 0, 1};
		f.sip = {192, 168, 1, 10};
		f.dip = {8, 8, 8, 8};
		f.proto = c.proto;
		f.len = c.len;
		f.sport = c.sport;
		f.dport = c.dport;
		const Bytes b = f.build();
		ASSERT_EQ(b.size(), 34u + static_cast<std::size_t>(c.len)) << c.what;
		// The payload is compared only as far as the case lists it: the tcp case checks 4 of its
		// 20 bytes.
		expect_fields(
		    b, {
		           {"eth", 0, {2, 0, 0, 0, 0, 1, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 8, 0}},
		           {"version", kIp, {0x45, 0}},
		           {"ttl", kIp + 8, {64, static_cast<std::uint8_t>(c.proto)}},
		           {"addresses", kIp + 12, {192, 168, 1, 10, 8, 8, 8, 8}},
		           {"payload", kUdp, c.payload},
		       });
		EXPECT_EQ(be16(b, kIp + 2), 20u + static_cast<unsigned>(c.len)) << c.what;
		EXPECT_EQ(header_sum(b), 0xffffu) << c.what;
	}
	// A header whose sum carries twice when folded.
	frames::Ipv4Frame carry;
	// The total length is 31233 (0x7a01), so the words add up to 0x4fffc. The first fold gives
	// 0x10000, which still carries, and the second gives 1, whose complement is 0xfffe. A builder
	// that folds once would get this checksum wrong.
	carry.sip = carry.dip = {255, 255, 255, 255};
	carry.proto = 255;
	carry.len = 31213;
	const Bytes c = carry.build();
	EXPECT_EQ(be16(c, kIp + 10), 0xfffeu);
	EXPECT_EQ(header_sum(c), 0xffffu);

	frames::Ipv4Frame big;
	// With the 20-byte header this makes 65536, one more than the 16-bit total length can hold.
	big.len = 65516;
	EXPECT_THROW(big.build(), std::out_of_range);
	big.len = -1;
	EXPECT_THROW(big.build(), std::out_of_range);
}

TEST(ParseTest, Mac)
{
	struct Case {
		const char *text;
		std::optional<frames::Mac> want;
	};
	// The form is strict: six pairs of hex digits joined by colons. The last case has a space in
	// place of a digit, which a number parser that skips leading blanks would accept.
	const Case cases[] = {
	    {"00:1a:2B:3c:4d:5e", frames::Mac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
	    {"ff:ff:ff:ff:ff:ff", frames::Mac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
	    {"", {}},
	    {"00:1a:2b:3c:4d", {}},
	    {"00:1a:2b:3c:4d:5e:6f", {}},
	    {"00:1a:2b:3c:4d:5e:", {}},
	    {"001a2b3c4d5e", {}},
	    {"0:1a:2b:3c:4d:5e", {}},
	    {"00-1a-2b-3c-4d-5e", {}},
	    {"00:1a:2b:3c:4d:5g", {}},
	    {"00:1a:2b:3c:4d: 5", {}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(frames::parse_mac(c.text), c.want) << c.text;
}

TEST(ParseTest, Ip)
{
	struct Case {
		const char *text;
		std::optional<frames::Ip4> want;
	};
	// Four decimal parts from 0 to 255 must use up the whole text, so an empty part, a sign or a
	// trailing space is refused.
	const Case cases[] = {
	    {"192.168.1.10", frames::Ip4{192, 168, 1, 10}},
	    {"0.0.0.0", frames::Ip4{0, 0, 0, 0}},
	    {"255.255.255.255", frames::Ip4{255, 255, 255, 255}},
	    {"256.1.1.1", {}},
	    {"1.2.3", {}},
	    {"1.2.3.4.5", {}},
	    {"1..2.3", {}},
	    {"1.2.3.4 ", {}},
	    {"1.2.3.1000", {}},
	    {"-1.2.3.4", {}},
	    {"a.b.c.d", {}},
	    {"", {}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(frames::parse_ip(c.text), c.want) << c.text;
}

TEST(ParseTest, Hex)
{
	struct Case {
		const char *text;
		std::optional<Bytes> want;
	};
	// Separators may even split the two digits of a byte. Text without digits gives an empty
	// vector, which is a success and differs from the missing value returned for an odd digit
	// count or a foreign character such as x.
	const Case cases[] = {
	    {"0011aa", Bytes{0x00, 0x11, 0xaa}},
	    {"00 11:AA", Bytes{0x00, 0x11, 0xaa}},
	    {"0 0\t1 1", Bytes{0x00, 0x11}},
	    {"", Bytes{}},
	    {"::", Bytes{}},
	    {"abc", {}},
	    {"0g", {}},
	    {"0x10", {}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(frames::parse_hex(c.text), c.want) << c.text;
}

} // namespace
