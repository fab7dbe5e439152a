// Argument tables of the frame kinds, with the runner's syntax and defaults.
#include "frame_args.h"

#include <algorithm>
#include <stdexcept>

#include "frames.h"
#include "script.h"

namespace frame_args {

namespace {

using frames::ArpFrame;
using frames::DhcpFrame;
using frames::Ipv4Frame;
using runner::bad_argument;
using runner::number_arg;

// v is the value alone, token the whole argument, which is used just to report the error. The
// dereference below relies on bad_argument throwing instead of returning.
frames::Mac mac_arg(std::string_view v, std::string_view token)
{
	const auto mac = frames::parse_mac(std::string(v));
	if (!mac)
		bad_argument(token);
	return *mac;
}

frames::Ip4 ip_arg(std::string_view v, std::string_view token)
{
	const auto ip = frames::parse_ip(std::string(v));
	if (!ip)
		bad_argument(token);
	return *ip;
}

// Sets no length limit, and an empty value gives no bytes; callers with a fixed or capped size
// check it themselves.
std::vector<std::uint8_t> hex_arg(std::string_view v, std::string_view token)
{
	auto bytes = frames::parse_hex(std::string(v));
	if (!bytes)
		bad_argument(token);
	return std::move(*bytes);
}

// The cast keeps the value as long as max fits an int; the tables here pass 0xffff at most.
int int_arg(std::string_view v, long long max, std::string_view token)
{
	return static_cast<int>(number_arg(v, 0, max, token));
}

std::uint32_t u32_arg(std::string_view v, std::string_view token)
{
	return static_cast<std::uint32_t>(number_arg(v, 0, 0xffffffffLL, token));
}

// Data of one option: its length byte caps it at 255 bytes.
std::vector<std::uint8_t> option_text(std::string_view v, std::string_view token)
{
	if (v.size() > 255)
		bad_argument(token);
	// The iterators select the range constructor: one byte per character, with no terminating
	// zero.
	return {v.begin(), v.end()};
}

std::vector<std::uint8_t> option_hex(std::string_view v, std::string_view token)
{
	auto bytes = hex_arg(v, token);
	// The cap counts decoded bytes, not digits, so up to 510 hex digits pass.
	if (bytes.size() > 255)
		bad_argument(token);
	return bytes;
}

bool yes_no(std::string_view v, std::string_view token)
{
	if (v != "yes" && v != "no")
		bad_argument(token);
	return v == "yes";
}

// "N,N,..." option codes; an empty list is allowed.
std::vector<std::uint8_t> code_list(std::string_view v, std::string_view token)
{
	std::vector<std::uint8_t> codes;
	// For "1,3" the first round stores 1 and drops "1,", the second stores 3, finds no comma and
	// stops.
	while (!v.empty()) {
		const std::size_t comma = v.find(',');
		codes.push_back(
		    static_cast<std::uint8_t>(number_arg(v.substr(0, comma), 0, 255, token)));
		if (comma == std::string_view::npos)
			break;
		v.remove_prefix(comma + 1);
		// Nothing is left after a trailing comma. Without this check the loop would simply end and
		// "1," would pass as a list of one code.
		if (v.empty())
			bad_argument(token);
	}
	// The codes become the data of a single option, whose length is one byte.
	if (codes.size() > 255)
		bad_argument(token);
	return codes;
}

// "CODE:HEX", any option with its data bytes.
void any_option(DhcpFrame &f, std::string_view v, std::string_view token)
{
	// The first colon splits, so the data may hold colons of its own: "82:01:02" is option 82 with
	// the bytes 1 and 2.
	const std::size_t colon = v.find(':');
	if (colon == std::string_view::npos)
		bad_argument(token);
	f.opt(int_arg(v.substr(0, colon), 255, token), option_hex(v.substr(colon + 1), token));
}

// "HEX", the four bytes in place of the magic cookie.
void cookie_arg(DhcpFrame &f, std::string_view v, std::string_view token)
{
	const auto bytes = hex_arg(v, token);
	// The cookie is a fixed array, so the size must match exactly before the copy: more bytes
	// would run past its end, fewer would leave part of the default cookie in place.
	if (bytes.size() != f.cookie.size())
		bad_argument(token);
	std::copy(bytes.begin(), bytes.end(), f.cookie.begin());
}

// One accepted key and the function that enters its value into a frame of type T. apply is a plain
// function pointer, so the lambdas in the tables must not capture anything; they get the token
// along with the value so that an error can quote the argument as typed.
template <class T>
struct Key {
	std::string_view name;
	void (*apply)(T &frame, std::string_view value, std::string_view token);
};

using DhcpKey = Key<DhcpFrame>;
// Header keys assign, so the last of a repeated key wins, while option keys append, so their order
// on the line is their order in the frame and a repeated one appears twice. The lengths of sname
// and file are not checked here but in DhcpFrame::build. A new key needs a name that the table
// does not hold yet, since build would take the later entry.
constexpr DhcpKey kDhcpKeys[] = {
    // Header fields.
    {"src", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.src = mac_arg(v, t); }},
    {"dst", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.dst = mac_arg(v, t); }},
    {"chaddr",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.chaddr = mac_arg(v, t); }},
    {"ciaddr",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.ciaddr = ip_arg(v, t); }},
    {"yiaddr",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.yiaddr = ip_arg(v, t); }},
    {"cookie", [](DhcpFrame &f, std::string_view v, std::string_view t) { cookie_arg(f, v, t); }},
    {"sname",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.sname = hex_arg(v, t); }},
    {"file", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.file = hex_arg(v, t); }},
    {"sip", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.sip = ip_arg(v, t); }},
    {"dip", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.dip = ip_arg(v, t); }},
    {"sport",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.sport = int_arg(v, 0xffff, t); }},
    {"dport",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.dport = int_arg(v, 0xffff, t); }},
    {"udplen", [](DhcpFrame &f, std::string_view v,
                  std::string_view t) { f.udplen = int_arg(v, 0xffff, t); }},
    {"end", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.end = yes_no(v, t); }},
    {"pad", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.pad = yes_no(v, t); }},
    // Options, written where they stand.
    {"type",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.msg_type(int_arg(v, 255, t)); }},
    {"hostname",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.opt(12, option_text(v, t)); }},
    {"lease", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.lease(u32_arg(v, t)); }},
    {"t1", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.t1(u32_arg(v, t)); }},
    {"server_id",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.server_id(ip_arg(v, t)); }},
    {"mask", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.mask(ip_arg(v, t)); }},
    {"vendor",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.opt(60, option_text(v, t)); }},
    {"clientid",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.clientid(option_hex(v, t)); }},
    {"params",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.params(code_list(v, t)); }},
    {"opt", any_option},
    {"raw", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.raw(hex_arg(v, t)); }},
};

using ArpKey = Key<ArpFrame>;
// Numbers are limited just by the width of their field, so a scenario can announce a wrong hlen or
// ptype. The addresses still take 6 and 4 bytes in the frame, whatever hlen and plen claim.
constexpr ArpKey kArpKeys[] = {
    {"op",
     [](ArpFrame &f, std::string_view v, std::string_view t) { f.op = int_arg(v, 0xffff, t); }},
    {"sha", [](ArpFrame &f, std::string_view v, std::string_view t) { f.sha = mac_arg(v, t); }},
    {"spa", [](ArpFrame &f, std::string_view v, std::string_view t) { f.spa = ip_arg(v, t); }},
    {"tha", [](ArpFrame &f, std::string_view v, std::string_view t) { f.tha = mac_arg(v, t); }},
    {"tpa", [](ArpFrame &f, std::string_view v, std::string_view t) { f.tpa = ip_arg(v, t); }},
    {"src", [](ArpFrame &f, std::string_view v, std::string_view t) { f.src = mac_arg(v, t); }},
    {"dst", [](ArpFrame &f, std::string_view v, std::string_view t) { f.dst = mac_arg(v, t); }},
    {"htype",
     [](ArpFrame &f, std::string_view v, std::string_view t) { f.htype = int_arg(v, 0xffff, t); }},
    {"ptype",
     [](ArpFrame &f, std::string_view v, std::string_view t) { f.ptype = int_arg(v, 0xffff, t); }},
    {"hlen",
     [](ArpFrame &f, std::string_view v, std::string_view t) { f.hlen = int_arg(v, 0xff, t); }},
    {"plen",
     [](ArpFrame &f, std::string_view v, std::string_view t) { f.plen = int_arg(v, 0xff, t); }},
};

using Ipv4Key = Key<Ipv4Frame>;
// len stops at 0xffff - 20 = 65515, because the IPv4 total length also counts the 20-byte header
// and has 16 bits.
constexpr Ipv4Key kIpv4Keys[] = {
    {"src", [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.src = mac_arg(v, t); }},
    {"dst", [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.dst = mac_arg(v, t); }},
    {"sip", [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.sip = ip_arg(v, t); }},
    {"dip", [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.dip = ip_arg(v, t); }},
    {"proto",
     [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.proto = int_arg(v, 255, t); }},
    {"sport",
     [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.sport = int_arg(v, 0xffff, t); }},
    {"dport",
     [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.dport = int_arg(v, 0xffff, t); }},
    {"len", [](Ipv4Frame &f, std::string_view v,
               std::string_view t) { f.len = int_arg(v, 0xffff - 20, t); }},
};

// Every argument is key=value with a key of the table, applied in order.
template <class Frame, std::size_t N>
std::vector<std::uint8_t> build(const Key<Frame> (&keys)[N], std::span<const std::string> args)
{
	// Starts with the defaults of the frame type, so arguments need to name only what differs.
	Frame frame;
	for (const std::string &token : args) {
		const runner::Arg arg = runner::split_arg(token);
		const Key<Frame> *key = nullptr;
		for (const Key<Frame> &k : keys)
			if (k.name == arg.key)
				key = &k;
		// An unknown key and a token without a value are refused alike, which also guards the two
		// dereferences below.
		if (!key || !arg.value)
			bad_argument(token);
		key->apply(frame, *arg.value, token);
	}
	// Each value was checked on its own, but the sum of many options can still exceed the length
	// fields. An sname over 64 bytes or a file over 128 ends up here as well, under the same
	// message.
	try {
		return frame.build();
	} catch (const std::out_of_range &) {
		throw runner::ScriptError("frame too long");
	}
}

std::vector<std::uint8_t> hex_frame(std::span<const std::string> args)
{
	std::string hex;
	// Joined without separators before parsing, so the places where the text is split do not
	// matter: the tokens "080" and "6" give the bytes 08 06.
	for (const std::string &token : args)
		hex += token;
	const auto bytes = frames::parse_hex(hex);
	// parse_hex accepts a text without digits as zero bytes; a frame must have at least one.
	if (!bytes || bytes->empty())
		throw runner::ScriptError("bad hex frame");
	return *bytes;
}

} // namespace

// The table passed to build decides the frame type through template deduction, so kind and table
// must be paired correctly here. Raw hex has no keys and bypasses the tables.
std::vector<std::uint8_t> build_frame(std::string_view kind, std::span<const std::string> args)
{
	if (kind == "dhcp")
		return build(kDhcpKeys, args);
	if (kind == "arp")
		return build(kArpKeys, args);
	if (kind == "ipv4")
		return build(kIpv4Keys, args);
	if (kind == "frame")
		return hex_frame(args);
	throw runner::ScriptError("unknown frame kind " + std::string(kind));
}

} // namespace frame_args
