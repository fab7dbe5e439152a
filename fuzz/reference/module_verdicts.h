// The loaded module held to the verdict reference: its tables read into the
// reference's terms, and one frame judged by both.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "verdict_reference.h"

namespace reference {

// The router of router::load_router (bridge br-lan_1: ra0 wireless and
// secure, eth1 wired, trusted server 00:11:22:33:44:55 on both) with a second
// bridge br-guest: ra2 (wireless, secure, hardware type 6 with 8-byte
// addresses, trusted server 00:11:22:33:44:66), and ra1 (wireless) and eth2
// (wired), which joined after the tables were written, so they are neither
// secure nor have trusted servers. Both checks on, the escape time over.
void load_guest_router(unsigned dyn, unsigned stat);
inline constexpr const char *guest_router_ports[] = {"eth1", "ra0", "ra1", "eth2", "ra2"};

// The switches of the packet path, written only when they change.
struct Switches {
	bool ip_check = true;
	bool arp_check = true;
	bool in_escape = false; // an escape time of 30 minutes from start-up
	bool operator==(const Switches &) const = default;
};
void set_switches(const Switches &s);

// The module's tables as they stand: every binding, the trusted servers and
// secure ports, both switches, whether the escape time is over, whether a new
// dynamic binding would find room (fewer than 128 stored).
Tables module_tables();

// The simulated device as the reference sees a port.
Port device_port(std::string_view dev);

// Inject the frame on dev and compare the module's verdict with the
// reference's on the tables read just before: nothing when they agree,
// else a description with the frame in hex. *judged receives the
// reference's judgement. A frame on a device that does not exist, or while
// the module's hook is not registered, is only injected.
std::optional<std::string> compare_verdict(std::string_view dev,
                                           std::span<const std::uint8_t> frame,
                                           Judgement *judged = nullptr);

} // namespace reference
