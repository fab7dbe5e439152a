// A loaded module on a simulated router, for benchmarks and fuzzing:
// bridge br-lan_1 with the wireless (secure) port ra0 and the wired port eth1,
// both checks on, no escape time, and a table of bindings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frames.h"
#include "platform/platform.h"

namespace router {

// A frame ready to hand to the hook directly, as the platform would.
class PreparedFrame {
public:
	PreparedFrame(const char *dev, std::vector<std::uint8_t> bytes);
	PreparedFrame(const PreparedFrame &) = delete;
	PreparedFrame &operator=(const PreparedFrame &) = delete;
	struct sk_buff *skb() { return &skb_; }
	// Where the bridge pre-routing hook sees it: received on its device.
	const struct nf_hook_state *state() const { return &state_; }
	const std::vector<std::uint8_t> &bytes() const { return bytes_; }

private:
	std::vector<std::uint8_t> bytes_;
	struct sk_buff skb_ {};
	struct nf_hook_state state_ {};
};

frames::Mac client_mac(unsigned i); // distinct client MACs spread over the buckets
frames::Ip4 client_ip(unsigned i);  // 10.x.y.z
frames::Mac static_mac(unsigned i);
frames::Ip4 static_ip(unsigned i);

// A device that is up (ifindex, wireless, ARP hardware type, address length).
void add_port(const char *name, int ifindex, bool wireless, unsigned short type = 1,
              unsigned char addr_len = 6);
// Write a control file of the module; aborts unless the whole text is taken.
void must_write(const char *file, const std::string &text);

// Load the module on the router; dyn dynamic and stat static bindings.
void load_router(unsigned dyn, unsigned stat);
void unload_router();

} // namespace router
