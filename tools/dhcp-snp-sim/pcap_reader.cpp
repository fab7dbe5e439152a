// Reading of classic pcap captures, validated before any frame is used.
#include "pcap_reader.h"

namespace runner {

namespace {

// Splits a capture held in memory into the frames of its records. The magic settles the byte
// order, the link type is checked, and then each record's length is tested against the bytes left
// before it is used. The result is all or nothing: one bad record discards the frames collected
// before it.
constexpr std::size_t kFileHeader = 24;
constexpr std::size_t kRecordHeader = 16;
constexpr std::uint32_t kMagicMicro = 0xa1b2c3d4;
constexpr std::uint32_t kMagicNano = 0xa1b23c4d;
constexpr std::uint32_t kLinkEthernet = 1;

// Does no bounds check; callers make sure that four bytes exist at the offset.
std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at, bool big_endian)
{
	std::uint32_t v = 0;
	for (std::size_t i = 0; i < 4; i++) {
		// In little-endian order k runs from 3 to 0, so d4 c3 b2 a1 reads as 0xa1b2c3d4.
		const std::size_t k = big_endian ? i : 3 - i;
		v = v << 8 | bytes[at + k];
	}
	return v;
}

} // namespace

PcapFrames parse_pcap(std::span<const std::uint8_t> file)
{
	PcapFrames out;
	if (file.size() < kFileHeader) {
		out.error = "short file header";
		return out;
	}
	bool big_endian;
	const std::uint32_t magic = read32(file, 0, false);
	if (magic == kMagicMicro || magic == kMagicNano) {
		big_endian = false;
	} else {
		const std::uint32_t swapped = read32(file, 0, true);
		if (swapped != kMagicMicro && swapped != kMagicNano) {
			out.error = "not a pcap file";
			return out;
		}
		big_endian = true;
	}
	// The upper half of the link type word carries FCS information only.
	const std::uint32_t link = read32(file, 20, big_endian) & 0xffff;
	if (link != kLinkEthernet) {
		out.error = "link type " + std::to_string(link) + " is not Ethernet";
		return out;
	}
	std::size_t at = kFileHeader;
	while (at < file.size()) {
		const std::size_t record = out.frames.size() + 1;
		// at never exceeds the file size, so the subtraction cannot wrap.
		if (file.size() - at < kRecordHeader) {
			out.error = "record " + std::to_string(record) + " has a short header";
			break;
		}
		const std::uint32_t caplen = read32(file, at + 8, big_endian);
		at += kRecordHeader;
		if (caplen > file.size() - at) {
			out.error = "record " + std::to_string(record) + " is truncated";
			break;
		}
		// A record of length 0 gives an empty frame; at has still moved past its header, so the
		// loop ends.
		out.frames.push_back(file.subspan(at, caplen));
		at += caplen;
	}
	if (!out.error.empty())
		out.frames.clear();
	return out;
}

} // namespace runner
