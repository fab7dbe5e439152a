// Links as rtnetlink describes them, and what a device table does with them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace live {

// One link of the daemon's network namespace.
struct LinkState {
	int ifindex = 0;                // interface index, from 1
	std::string name;               // IFLA_IFNAME
	unsigned short type = 0;        // hardware type (ARPHRD_*)
	std::vector<std::uint8_t> addr; // IFLA_ADDRESS, may be empty
	bool up = false;                // IFF_UP
	int master = 0;                 // IFLA_MASTER, 0 when none
	bool is_bridge = false;         // IFLA_LINKINFO kind "bridge"
};

struct LinkMessage {
	bool removed = false; // RTM_DELLINK; else RTM_NEWLINK
	LinkState link;
};

// The link message in one rtnetlink message (header included), or nothing
// when it is no RTM_NEWLINK/RTM_DELLINK of a link (the bridge layer's own
// AF_BRIDGE messages about ports are not), or is malformed.
std::optional<LinkMessage> parse_link_message(std::span<const std::uint8_t> msg);

// Where link messages go, in the order they arrived, from one thread.
class LinkSink {
public:
	virtual ~LinkSink() = default;
	virtual void apply(const LinkMessage &msg) = 0;
	// A complete dump: every link that exists now.
	virtual void reconcile(const std::vector<LinkState> &links) = 0;
	// Called after each batch of messages: free what nobody uses any more.
	virtual void reclaim() = 0;
};

} // namespace live
