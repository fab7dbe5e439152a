// The network devices that apply checks the settings' bridge names against
// before it writes anything: the module finds a bridge's ports by name and
// silently skips a name it does not know, so a typo would otherwise empty a
// whole trust table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ctl {

struct Devices {
	std::vector<std::string> bridges; // devices of kind bridge
	std::vector<std::string> others;  // every other device

	// "" when name is a bridge; else why not ("there is no device br-lan1
	// here: the bridges are br-lan_1, br-wan").
	std::string bridge_problem(std::string_view name) const;
};

// The devices of the caller's network namespace (rtnetlink's link dump),
// which must be the module's: the kernel module's is the initial one,
// dhcp-snpd's the one it runs in. nullopt with a reason.
std::optional<Devices> read_devices(std::string &err);

} // namespace ctl
