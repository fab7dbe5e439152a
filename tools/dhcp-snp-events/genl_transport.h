// Where the DHCP_SNP family's messages travel: the daemon's NETLINK_USERSOCK
// sockets (fixed message type and group, requests to the daemon's port id)
// or, with the kernel module, real generic netlink (NETLINK_GENERIC; the
// kernel assigns the family id and the group number, found by name through
// the generic netlink controller; the kernel answers from port id 0).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>

namespace events {

struct Channel {
	int protocol;                 // NETLINK_USERSOCK or NETLINK_GENERIC
	std::uint16_t family;         // message type of the family's messages here
	unsigned int group;           // multicast group of the events
	std::uint32_t peer;           // port id the family answers from
	bool kernel;                  // the kernel module's family
	unsigned int drops_group = 0; // multicast group of the drop reports; 0: none
};

// The daemon's channel, answering from port.
Channel daemon_channel(std::uint32_t port);

// The kernel module's channel: the family "DHCP_SNP" and its groups
// "events" and "drops" (drops_group 0 when the module has none) looked up
// through the controller. nullopt when the kernel has no such
// family (the module is not loaded, or not in this network namespace).
std::optional<Channel> kernel_channel();

// A received datagram as the daemon sends it: the kernel's family id in each
// message header becomes the family's own, so both channels print the same.
void as_family_datagram(std::span<std::uint8_t> datagram, const Channel &c);

} // namespace events
