// The netfilter hook registry: what a platform's frame source calls.
#pragma once

#include "platform/netfilter.h"

namespace platform {

// Run every hook registered at (pf, hooknum) in priority order; the first
// verdict other than NF_ACCEPT ends the run and is returned. Safe to call from
// several threads at once.
unsigned int nf_run_hooks(u8 pf, unsigned int hooknum, struct sk_buff *skb,
                          const struct net_device *in, const struct net_device *out);
int nf_hook_count();
// The next nf_register_hook fails with err (a negative errno).
void nf_fail_next_register(int err);
// Forget every registration and armed failure.
void nf_reset();

} // namespace platform
