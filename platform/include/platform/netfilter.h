// Netfilter hooks of the bridge family.
#pragma once

#include "platform/types.h"

struct sk_buff;
struct net_device;
struct module;

#define NF_DROP 0
#define NF_ACCEPT 1

#define NFPROTO_BRIDGE 7
#define NF_BR_PRE_ROUTING 0
#define NF_BR_PRI_NAT_DST_BRIDGED (-300)
#define NF_BR_PRI_FILTER_BRIDGED (-200)

using nf_hookfn = unsigned int (*)(unsigned int hooknum, struct sk_buff *skb,
                                   const struct net_device *in, const struct net_device *out,
                                   int (*okfn)(struct sk_buff *));

struct nf_hook_ops {
	nf_hookfn hook;       // the hook function
	struct module *owner; // owning module, or null
	u8 pf;                // protocol family
	unsigned int hooknum; // hook point
	int priority;         // lower runs first
};

// Register reg; hooks of one point run in priority order. 0 or a negative errno.
int nf_register_hook(const struct nf_hook_ops *reg);
// Unregister reg; once it returns, no call of reg's hook is still running.
void nf_unregister_hook(const struct nf_hook_ops *reg);
