// The generic netlink family registry and request dispatcher, written against
// a small transport so that each platform brings its own sockets.
#pragma once

#include <span>

#include "platform/genetlink.h"
#include "platform/types.h"

namespace platform {

// How the dispatcher answers a requester directly (error and ack messages).
class NetlinkTransport {
public:
	virtual ~NetlinkTransport() = default;
	// Queue msg on the socket bound to portid; lost when it does not fit.
	virtual void deliver(u32 portid, std::span<const u8> msg) = 0;
};

// Handle every netlink message of one send from the socket portid (admin: the
// sender has administrator rights). Requests run one at a time, under the
// family mutex.
void genl_dispatch(std::span<const u8> bytes, u32 portid, bool admin, NetlinkTransport &transport);

int genl_family_count();
// The next genl_register_family fails with err (a negative errno).
void genl_fail_next_register(int err);
// Forget every family and armed failure.
void genl_reset();

} // namespace platform
