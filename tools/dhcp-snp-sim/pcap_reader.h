// Classic pcap files (not pcapng): the frames of an Ethernet capture.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace runner {

struct PcapFrames {
	std::vector<std::span<const std::uint8_t>>
	    frames;        // the captured bytes of each record, in order
	std::string error; // why the file is not a readable Ethernet capture; empty when it is
};

// The records of a whole file held in memory: microsecond (0xa1b2c3d4) or
// nanosecond (0xa1b23c4d) magic in either byte order, link type 1. The frames
// point into file.
PcapFrames parse_pcap(std::span<const std::uint8_t> file);

} // namespace runner
