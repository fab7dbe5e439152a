// The netfilter hook registry: what a platform's frame source calls.
#pragma once

#include <span>

#include "platform/netfilter.h"
#include "platform/types.h"

namespace platform {

// Run every hook registered at (pf, hooknum) in priority order; the first
// verdict other than NF_ACCEPT ends the run and is returned. Safe to call from
// several threads at once.
unsigned int nf_run_hooks(u8 pf, unsigned int hooknum, struct sk_buff *skb, struct net_device *in,
                          struct net_device *out);
int nf_hook_count();
// Enter an Ethernet frame received on in into the bridge pre-routing hooks,
// as the bridge does: a socket buffer of the platform's own (not counted)
// whose network header follows the 14-byte Ethernet header; a frame shorter
// than that has none. The verdict; NF_ACCEPT when the buffer cannot be made.
// With headlen below the bytes behind the Ethernet header, only headlen of
// them are in the head and the rest is a fragment (a non-linear buffer).
inline constexpr unsigned int SKB_ALL_LINEAR = ~0u;
unsigned int nf_enter_bridge_frame(struct net_device *in, std::span<const u8> frame,
                                   unsigned int headlen = SKB_ALL_LINEAR);
// The next nf_register_net_hook fails with err (a negative errno).
void nf_fail_next_register(int err);
// Forget every registration and armed failure.
void nf_reset();

} // namespace platform
