// Numbers of the DHCP_SNP netlink family that user-space programs need, for
// code that cannot include the module's headers (they declare their own
// netlink structs). Checked against the module's values in output_format.cpp.
#pragma once

#include <cstdint>

namespace nlformat {

inline constexpr std::uint16_t kFamilyId = 27;    // message type of every family message
inline constexpr std::uint8_t kFamilyVersion = 1; // generic header version
inline constexpr std::uint8_t kCmdDump = 6;       // dump request and dump replies
inline constexpr unsigned int kEventGroup = 2;    // multicast group of the events

} // namespace nlformat
