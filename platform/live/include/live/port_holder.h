// Who holds a netlink port id: the socket bound to it in this network
// namespace (/proc/net/netlink) and the process that has it open, so that a
// daemon that cannot bind its port, or a client that finds someone else
// there, can say who it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace live {

struct PortHolder {
	unsigned long inode = 0; // the socket's
	int pid = 0;             // 0: no process that we may look into has it open
	unsigned uid = 0;        // the process's real user id (what netlink credentials carry)
	std::string name;        // its command name
};

// The holder of portid on netlink protocol protocol, or nullopt when no
// socket is bound to it.
std::optional<PortHolder> netlink_port_holder(int protocol, std::uint32_t portid);

// "pid 123 (name), uid 1000", or what is known when no process was found.
std::string describe(const PortHolder &holder);

// " by " and the description of the holder of portid, or "" when nobody
// holds it (any more): to follow "port id N is taken".
std::string held_by(int protocol, std::uint32_t portid);

} // namespace live
