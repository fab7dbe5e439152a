// SPDX-License-Identifier: GPL-2.0
/* The bridge pre-routing hook in the initial namespace. */
#include <linux/netdevice.h>
#include <linux/netfilter.h>
#include <linux/netfilter_bridge.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <net/net_namespace.h>

#include "shim.h"

static_assert(KSHIM_NFPROTO_BRIDGE == NFPROTO_BRIDGE);
static_assert(KSHIM_NF_BR_PRE_ROUTING == NF_BR_PRE_ROUTING);

/* The address of a device that has none. */
static const unsigned char kshim_no_addr[MAX_ADDR_LEN];

static unsigned int kshim_hook_fn(void *priv, struct sk_buff *skb,
                                  const struct nf_hook_state *state)
{
	struct net_device *dev;
	/* Every field is set below: no zero-fill first. */
	struct kshim_frame f kshim_no_autoinit;

	f.head = skb->head;
	f.data = skb->data;
	f.len = skb->len;
	f.headlen = skb_headlen(skb);
	f.end = skb_end_offset(skb);
	f.mac = skb_mac_header_was_set(skb) ? skb_mac_header(skb) : NULL;
	f.network = skb_network_header(skb);
	f.protocol = (__force unsigned short)skb->protocol;
	dev = skb->dev ? skb->dev : state->in;
	if (!dev)
		return NF_ACCEPT;
	f.dev = dev;
	f.dev_name = dev->name;
	f.dev_addr = dev->dev_addr ? dev->dev_addr : kshim_no_addr;
	f.ifindex = dev->ifindex;
	f.dev_type = dev->type;
	f.addr_len = dev->addr_len;
	f.wireless = kshim_frame_wireless(dev);
	return dhcp_snp_kb_hook(priv, skb, &f);
}

int kshim_hook_register(void *cookie, int pf, unsigned int hooknum, int priority, void **handle)
{
	struct nf_hook_ops *ops;
	int err;

	if (kshim_fault(KSHIM_FAULT_HOOK))
		return -ENOMEM;
	ops = kshim_kmalloc(sizeof(*ops), KSHIM_GFP_SLEEP | KSHIM_GFP_ZERO);
	if (!ops)
		return -ENOMEM;
	ops->hook = kshim_hook_fn;
	ops->priv = cookie;
	ops->pf = pf;
	ops->hooknum = hooknum;
	ops->priority = priority;
	err = nf_register_net_hook(&init_net, ops);
	if (err) {
		kshim_kfree(ops);
		return err;
	}
	*handle = ops;
	return 0;
}

/*
 * Once it returns, no call of the hook is still running. The kernel only
 * takes the hook out of the table (a call already under way on another
 * processor goes on, and its old table is freed after a grace period), so
 * wait for that grace period here: every call of the hook runs inside the
 * receive path's read-side section. Unload empties the tables right after
 * this, and a call still running would learn into them afterwards.
 */
void kshim_hook_unregister(void *handle)
{
	nf_unregister_net_hook(&init_net, handle);
	synchronize_net();
	kshim_kfree(handle);
}

int kshim_skb_copy_bits(void *kskb, int offset, void *to, int len)
{
	return skb_copy_bits(kskb, offset, to, len);
}
