// Frames shaped to reach every verdict rule, built from a stream of choice
// bytes: VLAN tags, IPv4 header lengths and fragments, UDP ports 67 and 68,
// BOOTP operations, magic cookies, pads, option overload, ARP operations and
// address fields, and sources that are bound, trusted or neither (drawn from
// the tables as they stand). The frame fuzzer maps its input through it; the
// randomized verdict test feeds it seeded random bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "verdict_reference.h"

namespace reference {

// Reads choice bytes front to back; an exhausted stream yields zeros.
class Choices {
public:
	explicit Choices(std::span<const std::uint8_t> bytes) : b_(bytes) {}
	std::uint8_t byte() { return pos_ < b_.size() ? b_[pos_++] : 0; }
	unsigned pick(unsigned n) { return n ? byte() % n : 0; }
	std::span<const std::uint8_t> rest()
	{
		auto r = b_.subspan(pos_ < b_.size() ? pos_ : b_.size());
		pos_ = b_.size();
		return r;
	}

private:
	std::span<const std::uint8_t> b_;
	size_t pos_ = 0;
};

// One Ethernet frame; its addresses are taken from the bindings and trusted
// servers of the tables, or made up.
std::vector<std::uint8_t> shape_frame(Choices &c, const Tables &tables);

} // namespace reference
