// Commands that enter frames into the bridge hook: frame, pcap, dhcp, arp, ipv4.
#include <fstream>
#include <iterator>

#include "frame_args.h"
#include "frames.h"
#include "pcap_reader.h"
#include "runner.h"
#include "sim/sim.h"

namespace runner {

namespace {

// Turns script arguments into raw frames and enters them into the bridge hook on a named device.
// Hex digits, capture files and frames built from dhcp, arp or ipv4 arguments all end in
// sim::inject_frame. The device is checked before the frame is parsed or built, so an unknown
// device is the first thing reported. A single frame prints its verdict, while a capture prints
// only totals.
const char *verdict_text(unsigned int verdict)
{
	return verdict == NF_DROP ? "DROP" : "ACCEPT";
}

void inject_and_print(const std::string &dev, std::span<const std::uint8_t> frame)
{
	print_line(verdict_text(sim::inject_frame(dev, frame)));
}

// Build a frame of one kind from DEV ARGS... and enter it on DEV.
void build_and_inject(std::string_view kind, Args args, std::string_view usage)
{
	expect_count(args, 1, args.size(), usage);
	require_device(args[0]);
	inject_and_print(args[0], frame_args::build_frame(kind, args.subspan(1)));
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
	// Tokens are joined without a separator, so "de ad" and "dead" give the same two bytes.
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
	// The buffer has to live as long as the capture, whose frames are views into it.
	const std::vector<std::uint8_t> file = read_file(args[1]);
	const PcapFrames capture = parse_pcap(file);
	// Checked before the first injection, so a damaged capture enters no frames at all.
	if (!capture.error.empty())
		throw ScriptError("bad pcap file " + args[1] + ": " + capture.error);
	std::size_t accepted = 0, dropped = 0;
	for (std::span<const std::uint8_t> frame : capture.frames) {
		// As in verdict_text, anything but NF_DROP counts as accepted, so the two totals add up to
		// the number of frames.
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
	build_and_inject("dhcp", args, "dhcp DEV ARGS...");
}

void cmd_arp(State &, Args args)
{
	build_and_inject("arp", args, "arp DEV ARGS...");
}

void cmd_ipv4(State &, Args args)
{
	build_and_inject("ipv4", args, "ipv4 DEV ARGS...");
}

} // namespace runner
