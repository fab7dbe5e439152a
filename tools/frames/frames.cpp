// Builders of the test frames and parsers of the runner's address notations.
#include "frames.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace frames {

namespace {

constexpr std::size_t kEthHeader = 14;
constexpr std::size_t kIpHeader = 20;
constexpr std::size_t kUdpHeader = 8;
constexpr std::size_t kBootpHeader = 236;
// Counted from the first byte of the DHCP message, without the Ethernet, IP and UDP headers.
constexpr std::size_t kDhcpMinMessage = 300;
constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherArp = 0x0806;
constexpr std::uint8_t kProtoTcp = 6;
constexpr std::uint8_t kProtoUdp = 17;
constexpr std::uint32_t kXid = 0x12345678; // every built message carries this transaction id
// Offsets within the message. The two fields adjoin, 44 + 64 = 108, and the second ends at 108 +
// 128 = 236, where the fixed header ends and the cookie follows.
constexpr std::size_t kSname = 44, kSnameLen = 64;
constexpr std::size_t kFile = 108, kFileLen = 128;

// A value that must fit a header field of the given width; a builder never
// truncates silently.
unsigned field(long value, unsigned long max, const char *what)
{
	if (value < 0 || static_cast<unsigned long>(value) > max)
		throw std::out_of_range(std::string("frame field out of range: ") + what);
	return static_cast<unsigned>(value);
}

void put8(std::vector<std::uint8_t> &out, unsigned v)
{
	out.push_back(static_cast<std::uint8_t>(v));
}

void put16(std::vector<std::uint8_t> &out, unsigned v)
{
	// High byte first, as network order requires: 0x0806 becomes 08 06.
	out.push_back(static_cast<std::uint8_t>(v >> 8));
	out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
	put16(out, v >> 16);
	put16(out, v & 0xffff);
}

template <std::size_t N>
void put_bytes(std::vector<std::uint8_t> &out, const std::array<std::uint8_t, N> &bytes)
{
	out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_ethernet(std::vector<std::uint8_t> &out, const Mac &dst, const Mac &src,
                  std::uint16_t ethertype)
{
	put_bytes(out, dst);
	put_bytes(out, src);
	put16(out, ethertype);
}

// The ones' complement sum of the 20-byte header starting at offset.
std::uint16_t ip_checksum(const std::vector<std::uint8_t> &bytes, std::size_t offset)
{
	std::uint32_t sum = 0;
	// Adds the header as ten big-endian 16-bit words. The two checksum bytes must still be zero
	// when this runs, or they would be counted in the sum.
	for (std::size_t i = 0; i < kIpHeader; i += 2)
		sum += static_cast<std::uint32_t>(bytes[offset + i] << 8 | bytes[offset + i + 1]);
	// Carries above 16 bits are added back in at the bottom: 0x2a3f1 becomes 0xa3f1 + 2 = 0xa3f3,
	// whose complement 0x5c0c is returned.
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	return static_cast<std::uint16_t>(~sum);
}

// IPv4 header without options: version 4, IHL 5, TTL 64, a correct checksum.
void put_ipv4(std::vector<std::uint8_t> &out, std::size_t payload, std::uint8_t proto,
              const Ip4 &sip, const Ip4 &dip)
{
	// out already holds the Ethernet header, so the checksum's place has to be found relative to
	// this header's start.
	const std::size_t start = out.size();
	// Throws before any byte of the header is written when the payload exceeds 65515 bytes.
	const unsigned total = field(static_cast<long>(kIpHeader + payload), 0xffff, "IPv4 length");
	put8(out, 0x45);
	put8(out, 0);      // type of service
	put16(out, total); // total length
	put16(out, 0);     // identification
	put16(out, 0);     // flags and fragment offset
	put8(out, 64);     // time to live
	put8(out, proto);
	put16(out, 0); // checksum, filled below
	put_bytes(out, sip);
	put_bytes(out, dip);
	// Comes last because the sum covers the addresses too; the zero written above stands in the
	// checksum's place meanwhile.
	const std::uint16_t sum = ip_checksum(out, start);
	out[start + 10] = static_cast<std::uint8_t>(sum >> 8);
	out[start + 11] = static_cast<std::uint8_t>(sum);
}

// Message types that clients send: DISCOVER, REQUEST, DECLINE, RELEASE, INFORM.
bool client_type(int type)
{
	return type == 1 || type == 3 || type == 4 || type == 7 || type == 8;
}

std::vector<std::uint8_t> be32(std::uint32_t v)
{
	std::vector<std::uint8_t> out;
	put32(out, v);
	return out;
}

} // namespace

DhcpFrame &DhcpFrame::opt(int code, const std::vector<std::uint8_t> &data)
{
	// Laid out as code, length, data. field refuses more than 255 data bytes, since the length has
	// to fit one byte.
	put8(options, field(code, 0xff, "option code"));
	put8(options, field(static_cast<long>(data.size()), 0xff, "option length"));
	options.insert(options.end(), data.begin(), data.end());
	return *this;
}

DhcpFrame &DhcpFrame::msg_type(int t)
{
	opt(53, {static_cast<std::uint8_t>(field(t, 0xff, "message type"))});
	// A further call still appends its option 53 but leaves the port defaults to the first one.
	// Zero means not set, so after msg_type(0) the next call sets type.
	if (type == 0)
		type = t;
	return *this;
}

DhcpFrame &DhcpFrame::hostname(const std::string &name)
{
	return opt(12, {name.begin(), name.end()});
}

DhcpFrame &DhcpFrame::lease(std::uint32_t secs)
{
	// Four bytes in network order: 3600 seconds gives 51, 4, 00 00 0e 10.
	return opt(51, be32(secs));
}

DhcpFrame &DhcpFrame::t1(std::uint32_t secs)
{
	return opt(58, be32(secs));
}

DhcpFrame &DhcpFrame::server_id(Ip4 ip)
{
	return opt(54, {ip.begin(), ip.end()});
}

DhcpFrame &DhcpFrame::mask(Ip4 ip)
{
	return opt(1, {ip.begin(), ip.end()});
}

DhcpFrame &DhcpFrame::vendor(const std::string &text)
{
	return opt(60, {text.begin(), text.end()});
}

DhcpFrame &DhcpFrame::clientid(const std::vector<std::uint8_t> &bytes)
{
	return opt(61, bytes);
}

DhcpFrame &DhcpFrame::params(const std::vector<std::uint8_t> &codes)
{
	return opt(55, codes);
}

DhcpFrame &DhcpFrame::raw(const std::vector<std::uint8_t> &bytes)
{
	// Adds neither code nor length and checks nothing, so a caller can write option bytes that opt
	// could not produce, such as a length that does not match its data.
	options.insert(options.end(), bytes.begin(), bytes.end());
	return *this;
}

std::vector<std::uint8_t> DhcpFrame::build() const
{
	// Decides both the default ports and the op byte. A frame without a message type has type 0
	// and is therefore built as a server's reply, from port 67 to 68.
	const bool from_client = client_type(type);
	const unsigned src_port = field(sport.value_or(from_client ? 68 : 67), 0xffff, "sport");
	const unsigned dst_port = field(dport.value_or(from_client ? 67 : 68), 0xffff, "dport");

	std::vector<std::uint8_t> msg(kBootpHeader, 0);
	msg[0] = from_client ? 1 : 2; // op: request or reply
	msg[1] = 1;                   // htype: Ethernet
	msg[2] = 6;                   // hlen
	// The shifts 24, 16, 8 and 0 put 12 34 56 78 into bytes 4 to 7.
	for (int i = 0; i < 4; i++)
		msg[4 + i] = static_cast<std::uint8_t>(kXid >> (24 - 8 * i));
	std::copy(ciaddr.begin(), ciaddr.end(), msg.begin() + 12);
	std::copy(yiaddr.begin(), yiaddr.end(), msg.begin() + 16);
	std::copy(chaddr.begin(), chaddr.end(), msg.begin() + 28);
	// Must precede the copies: a longer sname would spill into the file field, and a longer file
	// past the end of msg. Shorter ones leave the rest of their field zero.
	if (sname.size() > kSnameLen || file.size() > kFileLen)
		throw std::out_of_range("frame field out of range: sname or file");
	std::copy(sname.begin(), sname.end(), msg.begin() + kSname);
	std::copy(file.begin(), file.end(), msg.begin() + kFile);
	put_bytes(msg, cookie);
	msg.insert(msg.end(), options.begin(), options.end());
	if (end)
		put8(msg, 255);
	// The size test matters because resize would also cut a longer message. With option 53 alone
	// the message has 236 + 4 + 3 + 1 = 244 bytes and gets 56 zeros after the end option.
	if (pad && msg.size() < kDhcpMinMessage)
		msg.resize(kDhcpMinMessage, 0);

	const std::size_t udp_total = kUdpHeader + msg.size();
	// An override changes just the number in the UDP header. The IPv4 length and the bytes sent
	// still follow the real size, so a frame can carry a UDP length that lies.
	const unsigned udp_len =
	    field(udplen.value_or(static_cast<long>(udp_total)), 0xffff, "UDP length");

	std::vector<std::uint8_t> out;
	out.reserve(kEthHeader + kIpHeader + udp_total);
	put_ethernet(out, dst, src.value_or(chaddr), kEtherIpv4);
	put_ipv4(out, udp_total, kProtoUdp, sip, dip);
	put16(out, src_port);
	put16(out, dst_port);
	put16(out, udp_len);
	put16(out, 0); // no UDP checksum
	out.insert(out.end(), msg.begin(), msg.end());
	return out;
}

// The result has 14 + 28 = 42 bytes, without padding to Ethernet's minimum. hlen and plen are
// written as given and do not change how many address bytes follow.
std::vector<std::uint8_t> ArpFrame::build() const
{
	std::vector<std::uint8_t> out;
	out.reserve(kEthHeader + 28);
	put_ethernet(out, dst, src.value_or(sha), kEtherArp);
	put16(out, field(htype, 0xffff, "htype"));
	put16(out, field(ptype, 0xffff, "ptype"));
	put8(out, field(hlen, 0xff, "hlen"));
	put8(out, field(plen, 0xff, "plen"));
	put16(out, field(op, 0xffff, "op"));
	put_bytes(out, sha);
	put_bytes(out, spa);
	put_bytes(out, tha);
	put_bytes(out, tpa);
	return out;
}

std::vector<std::uint8_t> Ipv4Frame::build() const
{
	const unsigned payload = field(len, 0xffff - kIpHeader, "payload length");
	std::vector<std::uint8_t> out;
	out.reserve(kEthHeader + kIpHeader + payload);
	put_ethernet(out, dst, src, kEtherIpv4);
	put_ipv4(out, payload, static_cast<std::uint8_t>(field(proto, 0xff, "proto")), sip, dip);
	// With TCP or UDP the payload opens with the two ports; only what fits is written.
	std::array<std::uint8_t, 4> ports{};
	if (proto == kProtoUdp || proto == kProtoTcp) {
		const unsigned s = field(sport.value_or(0), 0xffff, "sport");
		const unsigned d = field(dport.value_or(0), 0xffff, "dport");
		ports = {static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s),
		         static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d)};
	}
	// A payload shorter than the ports cuts them off: len 3 keeps the source port and the high
	// byte of the destination port. For other protocols these bytes stay zero and sport and dport
	// are ignored.
	const std::size_t head = std::min<std::size_t>(payload, ports.size());
	out.insert(out.end(), ports.begin(), ports.begin() + static_cast<long>(head));
	// head bytes are already in place, so this adds the remaining payload - head zeros.
	out.resize(out.size() + payload - head, 0);
	return out;
}

std::optional<Mac> parse_mac(const std::string &text)
{
	// Exactly six pairs of hex digits joined by ':'.
	if (text.size() != 17)
		return std::nullopt;
	Mac mac{};
	for (std::size_t i = 0; i < 6; i++) {
		// Pair i starts at 3 * i with its colon just before it: pair 2 is at 6 and 7, its colon at
		// 5. The length of 17 keeps the last index, 16, in range.
		const std::size_t at = 3 * i;
		if (i > 0 && text[at - 1] != ':')
			return std::nullopt;
		const int hi = hex_digit(text[at]);
		const int lo = hex_digit(text[at + 1]);
		if (hi < 0 || lo < 0)
			return std::nullopt;
		mac[i] = static_cast<std::uint8_t>(hi << 4 | lo);
	}
	return mac;
}

std::optional<Ip4> parse_ip(const std::string &text)
{
	// Four decimal numbers of 1 to 3 digits, each at most 255, joined by '.'.
	Ip4 ip{};
	std::size_t pos = 0;
	for (std::size_t i = 0; i < 4; i++) {
		if (i > 0) {
			if (pos >= text.size() || text[pos] != '.')
				return std::nullopt;
			pos++;
		}
		unsigned value = 0;
		std::size_t digits = 0;
		// Three digits at most keep value below 1000, so it cannot overflow. A fourth digit stays
		// unread and fails as a missing '.' or as leftover text. Leading zeros are plain decimal:
		// "010" is 10.
		while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
			value = value * 10 + static_cast<unsigned>(text[pos] - '0');
			pos++;
			digits++;
		}
		if (digits == 0 || value > 255)
			return std::nullopt;
		ip[i] = static_cast<std::uint8_t>(value);
	}
	if (pos != text.size())
		return std::nullopt;
	return ip;
}

int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

std::optional<std::vector<std::uint8_t>> parse_hex(const std::string &text)
{
	std::vector<std::uint8_t> out;
	// Kept across separators, so "0 8" is the single byte 08. A digit still waiting at the end
	// means an odd count; a text without digits gives an empty vector, not nullopt.
	int high = -1; // the first digit of a pair not yet complete
	for (char c : text) {
		if (c == ' ' || c == '\t' || c == ':')
			continue;
		const int d = hex_digit(c);
		if (d < 0)
			return std::nullopt;
		if (high < 0) {
			high = d;
		} else {
			out.push_back(static_cast<std::uint8_t>(high << 4 | d));
			high = -1;
		}
	}
	if (high >= 0)
		return std::nullopt;
	return out;
}

} // namespace frames
