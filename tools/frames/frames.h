// Builders of the test frames that the runner and the tests inject:
// Ethernet + IPv4 + UDP + DHCP, Ethernet + ARP, Ethernet + IPv4.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace frames {

using Mac = std::array<std::uint8_t, 6>;
using Ip4 = std::array<std::uint8_t, 4>; // network order

struct DhcpFrame {
	std::optional<Mac> src; // Ethernet source; default chaddr
	Mac dst{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	Mac chaddr{};
	Ip4 ciaddr{};
	Ip4 yiaddr{};
	std::array<std::uint8_t, 4> cookie{99, 130, 83, 99};
	std::vector<std::uint8_t> sname; // start of the server host name field (64 bytes)
	std::vector<std::uint8_t> file;  // start of the boot file name field (128 bytes)
	Ip4 sip{};
	Ip4 dip{255, 255, 255, 255};
	std::optional<int> sport; // default from the message type (68 for 1,3,4,7,8; else 67)
	std::optional<int> dport;
	std::optional<int> udplen;         // overrides the UDP length field
	int type = 0;                      // first option 53 value, only for the port defaults
	std::vector<std::uint8_t> options; // option bytes in order, without the end
	bool end = true;                   // append option 255
	bool pad = true;                   // pad the message to 300 bytes

	// Option helpers append to options in call order.
	DhcpFrame &opt(int code, const std::vector<std::uint8_t> &data);
	DhcpFrame &msg_type(int t); // option 53 (and sets type when first)
	DhcpFrame &hostname(const std::string &name);
	DhcpFrame &lease(std::uint32_t secs);
	DhcpFrame &t1(std::uint32_t secs);
	DhcpFrame &server_id(Ip4 ip);
	DhcpFrame &mask(Ip4 ip);
	DhcpFrame &vendor(const std::string &text);
	DhcpFrame &clientid(const std::vector<std::uint8_t> &bytes);
	DhcpFrame &params(const std::vector<std::uint8_t> &codes);
	DhcpFrame &raw(const std::vector<std::uint8_t> &bytes);

	std::vector<std::uint8_t> build() const;
};

struct ArpFrame {
	int op = 1;
	Mac sha{};
	Ip4 spa{};
	Mac tha{};
	Ip4 tpa{};
	std::optional<Mac> src; // Ethernet source; default sha
	Mac dst{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	int htype = 1;
	int ptype = 0x0800;
	int hlen = 6;
	int plen = 4;

	std::vector<std::uint8_t> build() const;
};

struct Ipv4Frame {
	Mac src{};
	Mac dst{};
	Ip4 sip{};
	Ip4 dip{};
	int proto = 1;
	std::optional<int> sport; // with proto 17 or 6: ports of the next header
	std::optional<int> dport;
	int len = 8; // payload bytes after the IPv4 header

	std::vector<std::uint8_t> build() const;
};

// Parsers of the runner's notations; nullopt when the text is not one.
std::optional<Mac> parse_mac(const std::string &text);
std::optional<Ip4> parse_ip(const std::string &text);
// Hex bytes, ignoring blanks and ':' inside; nullopt on an odd count or a bad digit.
std::optional<std::vector<std::uint8_t>> parse_hex(const std::string &text);
// The value of the hexadecimal digit c, -1 for any other character.
int hex_digit(char c);

} // namespace frames
