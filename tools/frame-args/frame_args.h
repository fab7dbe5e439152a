// The frame arguments of the scenario runner's dhcp, arp, ipv4 and frame
// commands, turned into frame bytes: the runner enters them into the hook,
// the injector sends them out of an interface.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace frame_args {

// The bytes that the runner's line "KIND DEV ARGS..." would enter, for
// kind "dhcp", "arp" or "ipv4" (key=value arguments, any order, options of
// dhcp in the order given) or "frame" (hex tokens). Throws
// runner::ScriptError on an unknown kind, a bad argument or a frame too long.
std::vector<std::uint8_t> build_frame(std::string_view kind, std::span<const std::string> args);

} // namespace frame_args
