// Commands that enter frames into the bridge hook: frame, pcap, dhcp, arp, ipv4.
#include <fstream>
#include <iterator>

#include "frames.h"
#include "pcap_reader.h"
#include "runner.h"
#include "sim/sim.h"

namespace runner {

namespace {

using frames::ArpFrame;
using frames::DhcpFrame;
using frames::Ipv4Frame;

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

std::vector<std::uint8_t> hex_arg(std::string_view v, std::string_view token)
{
	auto bytes = frames::parse_hex(std::string(v));
	if (!bytes)
		bad_argument(token);
	return std::move(*bytes);
}

int port_arg(std::string_view v, std::string_view token)
{
	return static_cast<int>(number_arg(v, 0, 0xffff, token));
}

// Data of one option: its length byte caps it at 255 bytes.
std::vector<std::uint8_t> option_data(std::string_view v, std::string_view token)
{
	if (v.size() > 255)
		bad_argument(token);
	return {v.begin(), v.end()};
}

std::vector<std::uint8_t> option_hex(std::string_view v, std::string_view token)
{
	auto bytes = hex_arg(v, token);
	if (bytes.size() > 255)
		bad_argument(token);
	return bytes;
}

std::uint32_t u32_arg(std::string_view v, std::string_view token)
{
	return static_cast<std::uint32_t>(number_arg(v, 0, 0xffffffffLL, token));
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
	while (!v.empty()) {
		const std::size_t comma = v.find(',');
		const std::string_view item = v.substr(0, comma);
		codes.push_back(static_cast<std::uint8_t>(number_arg(item, 0, 255, token)));
		if (comma == std::string_view::npos)
			break;
		v.remove_prefix(comma + 1);
		if (v.empty())
			bad_argument(token);
	}
	if (codes.size() > 255)
		bad_argument(token);
	return codes;
}

// "CODE:HEX", any option with its data bytes.
void any_option(DhcpFrame &f, std::string_view v, std::string_view token)
{
	const std::size_t colon = v.find(':');
	if (colon == std::string_view::npos)
		bad_argument(token);
	const int code = static_cast<int>(number_arg(v.substr(0, colon), 0, 255, token));
	f.opt(code, option_hex(v.substr(colon + 1), token));
}

using DhcpKey = Key<DhcpFrame>;
constexpr DhcpKey kDhcpKeys[] = {
    // Header fields.
    {"src", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.src = mac_arg(v, t); }},
    {"dst", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.dst = mac_arg(v, t); }},
    {"chaddr",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.chaddr = mac_arg(v, t); }},
    {"yiaddr",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.yiaddr = ip_arg(v, t); }},
    {"sip", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.sip = ip_arg(v, t); }},
    {"dip", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.dip = ip_arg(v, t); }},
    {"sport",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.sport = port_arg(v, t); }},
    {"dport",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.dport = port_arg(v, t); }},
    {"udplen",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.udplen = port_arg(v, t); }},
    {"end", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.end = yes_no(v, t); }},
    {"pad", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.pad = yes_no(v, t); }},
    // Options, written where they stand.
    {"type", [](DhcpFrame &f, std::string_view v,
                std::string_view t) { f.msg_type(static_cast<int>(number_arg(v, 0, 255, t))); }},
    {"hostname",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.opt(12, option_data(v, t)); }},
    {"lease", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.lease(u32_arg(v, t)); }},
    {"t1", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.t1(u32_arg(v, t)); }},
    {"server_id",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.server_id(ip_arg(v, t)); }},
    {"mask", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.mask(ip_arg(v, t)); }},
    {"vendor",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.opt(60, option_data(v, t)); }},
    {"clientid",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.clientid(option_hex(v, t)); }},
    {"params",
     [](DhcpFrame &f, std::string_view v, std::string_view t) { f.params(code_list(v, t)); }},
    {"opt", any_option},
    {"raw", [](DhcpFrame &f, std::string_view v, std::string_view t) { f.raw(hex_arg(v, t)); }},
};

using ArpKey = Key<ArpFrame>;
constexpr ArpKey kArpKeys[] = {
    {"op", [](ArpFrame &f, std::string_view v,
              std::string_view t) { f.op = static_cast<int>(number_arg(v, 0, 0xffff, t)); }},
    {"sha", [](ArpFrame &f, std::string_view v, std::string_view t) { f.sha = mac_arg(v, t); }},
    {"spa", [](ArpFrame &f, std::string_view v, std::string_view t) { f.spa = ip_arg(v, t); }},
    {"tha", [](ArpFrame &f, std::string_view v, std::string_view t) { f.tha = mac_arg(v, t); }},
    {"tpa", [](ArpFrame &f, std::string_view v, std::string_view t) { f.tpa = ip_arg(v, t); }},
    {"src", [](ArpFrame &f, std::string_view v, std::string_view t) { f.src = mac_arg(v, t); }},
    {"dst", [](ArpFrame &f, std::string_view v, std::string_view t) { f.dst = mac_arg(v, t); }},
    {"htype", [](ArpFrame &f, std::string_view v,
                 std::string_view t) { f.htype = static_cast<int>(number_arg(v, 0, 0xffff, t)); }},
    {"ptype", [](ArpFrame &f, std::string_view v,
                 std::string_view t) { f.ptype = static_cast<int>(number_arg(v, 0, 0xffff, t)); }},
    {"hlen", [](ArpFrame &f, std::string_view v,
                std::string_view t) { f.hlen = static_cast<int>(number_arg(v, 0, 0xff, t)); }},
    {"plen", [](ArpFrame &f, std::string_view v,
                std::string_view t) { f.plen = static_cast<int>(number_arg(v, 0, 0xff, t)); }},
};

using Ipv4Key = Key<Ipv4Frame>;
constexpr Ipv4Key kIpv4Keys[] = {
    {"src", [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.src = mac_arg(v, t); }},
    {"dst", [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.dst = mac_arg(v, t); }},
    {"sip", [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.sip = ip_arg(v, t); }},
    {"dip", [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.dip = ip_arg(v, t); }},
    {"proto", [](Ipv4Frame &f, std::string_view v,
                 std::string_view t) { f.proto = static_cast<int>(number_arg(v, 0, 255, t)); }},
    {"sport",
     [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.sport = port_arg(v, t); }},
    {"dport",
     [](Ipv4Frame &f, std::string_view v, std::string_view t) { f.dport = port_arg(v, t); }},
    {"len", [](Ipv4Frame &f, std::string_view v,
               std::string_view t) { f.len = static_cast<int>(number_arg(v, 0, 0xffff - 20, t)); }},
};

const char *verdict_text(unsigned int verdict)
{
	return verdict == NF_DROP ? "DROP" : "ACCEPT";
}

void inject_and_print(const std::string &dev, std::span<const std::uint8_t> frame)
{
	print_line(verdict_text(sim::inject_frame(dev, frame)));
}

// Build a frame of one kind from DEV ARGS... and enter it on DEV.
template <class Frame>
void build_and_inject(Args args, std::span<const Key<Frame>> keys, std::string_view usage)
{
	expect_count(args, 1, args.size(), usage);
	require_device(args[0]);
	Frame frame;
	apply_keys<Frame>(keys, args.subspan(1), frame);
	std::vector<std::uint8_t> bytes;
	try {
		bytes = frame.build();
	} catch (const std::out_of_range &) {
		throw ScriptError("frame too long");
	}
	inject_and_print(args[0], bytes);
}

std::vector<std::uint8_t> read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw ScriptError("cannot read " + path);
	std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
	                                std::istreambuf_iterator<char>()};
	if (in.bad())
		throw ScriptError("cannot read " + path);
	return bytes;
}

} // namespace

void cmd_frame(State &, Args args)
{
	expect_count(args, 1, args.size(), "frame DEV HEX...");
	require_device(args[0]);
	std::string hex;
	for (const std::string &token : args.subspan(1))
		hex += token;
	const auto bytes = frames::parse_hex(hex);
	if (!bytes)
		throw ScriptError("bad hex frame");
	inject_and_print(args[0], *bytes);
}

void cmd_pcap(State &, Args args)
{
	expect_count(args, 2, 2, "pcap DEV FILE");
	require_device(args[0]);
	const std::vector<std::uint8_t> file = read_file(args[1]);
	const PcapFrames capture = parse_pcap(file);
	if (!capture.error.empty())
		throw ScriptError("bad pcap file " + args[1] + ": " + capture.error);
	std::size_t accepted = 0, dropped = 0;
	for (std::span<const std::uint8_t> frame : capture.frames) {
		if (sim::inject_frame(args[0], frame) == NF_DROP)
			dropped++;
		else
			accepted++;
	}
	print_line("pcap " + std::to_string(capture.frames.size()) + " frames, " +
	           std::to_string(accepted) + " accepted, " + std::to_string(dropped) + " dropped");
}

void cmd_dhcp(State &, Args args)
{
	build_and_inject<DhcpFrame>(args, kDhcpKeys, "dhcp DEV ARGS...");
}

void cmd_arp(State &, Args args)
{
	build_and_inject<ArpFrame>(args, kArpKeys, "arp DEV ARGS...");
}

void cmd_ipv4(State &, Args args)
{
	build_and_inject<Ipv4Frame>(args, kIpv4Keys, "ipv4 DEV ARGS...");
}

} // namespace runner
