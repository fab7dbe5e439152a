// Netfilter hooks of the bridge family.
#pragma once

#include "platform/types.h"

struct sk_buff;
struct net_device;
struct net;
struct sock;

// The verdicts NF_DROP and NF_ACCEPT, the protocol family NFPROTO_BRIDGE,
// the hook point NF_BR_PRE_ROUTING and the bridge priorities
// NF_BR_PRI_NAT_DST_BRIDGED and NF_BR_PRI_FILTER_BRIDGED are numbered by the
// build (platform/arch/netfilter.h).
#include "platform/arch/netfilter.h"

// Where a frame is when a hook function sees it. (Members that may be left
// out of an initialiser start null.)
struct nf_hook_state {
	u8 hook;                          // the hook point
	u8 pf;                            // the protocol family
	struct net_device *in = nullptr;  // the receiving device, or null
	struct net_device *out = nullptr; // the sending device, or null
	struct sock *sk = nullptr;        // the sending socket, or null
	struct net *net = nullptr;        // the namespace
	int (*okfn)(struct net *net, struct sock *sk,
	            struct sk_buff *skb) = nullptr; // continuation
};

// A hook function: priv is its registration's, the verdict NF_ACCEPT or NF_DROP.
typedef unsigned int nf_hookfn(void *priv, struct sk_buff *skb, const struct nf_hook_state *state);

struct nf_hook_ops {
	nf_hookfn *hook;                  // the hook function
	struct net_device *dev = nullptr; // the device of a per-device family, or null
	void *priv = nullptr;             // handed to the hook function
	u8 pf;                            // protocol family
	unsigned int hooknum;             // hook point
	int priority = 0;                 // lower runs first
};

// Register ops in net; hooks of one point run in priority order. 0 or a
// negative errno.
int nf_register_net_hook(struct net *net, const struct nf_hook_ops *ops);
// Unregister ops from net; once it returns, no call of ops's hook is still
// running.
void nf_unregister_net_hook(struct net *net, const struct nf_hook_ops *ops);
