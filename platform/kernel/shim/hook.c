// SPDX-License-Identifier: GPL-2.0
/* The bridge pre-routing hook in the initial namespace. */
#include <linux/list.h>
#include <linux/mutex.h>
#include <linux/netdevice.h>
#include <linux/netfilter.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <net/net_namespace.h>

#include "shim.h"

/*
 * The kernel's registration of each of the module's hook records, found
 * again by the record at unregistration.
 */
struct kshim_hook {
	struct list_head link;  /* on kshim_hooks */
	struct nf_hook_ops ops; /* the kernel's; priv is the module's record */
};

static LIST_HEAD(kshim_hooks);
static DEFINE_MUTEX(kshim_hooks_lock);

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
	f.hook = state->hook;
	f.pf = state->pf;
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

int kshim_hook_register(void *cookie, int pf, unsigned int hooknum, int priority)
{
	struct kshim_hook *h;
	int err;

	if (kshim_fault(KSHIM_FAULT_HOOK))
		return -ENOMEM;
	h = kshim_kmalloc(sizeof(*h), KSHIM_GFP_SLEEP | KSHIM_GFP_ZERO);
	if (!h)
		return -ENOMEM;
	h->ops.hook = kshim_hook_fn;
	h->ops.priv = cookie;
	h->ops.pf = pf;
	h->ops.hooknum = hooknum;
	h->ops.priority = priority;
	mutex_lock(&kshim_hooks_lock);
	err = nf_register_net_hook(&init_net, &h->ops);
	if (err)
		kshim_kfree(h);
	else
		list_add(&h->link, &kshim_hooks);
	mutex_unlock(&kshim_hooks_lock);
	return err;
}

/*
 * Once it returns, no call of the hook is still running. The kernel only
 * takes the hook out of the table (a call already under way on another
 * processor goes on, and its old table is freed after a grace period), so
 * wait for that grace period here: every call of the hook runs inside the
 * receive path's read-side section. Unload empties the tables right after
 * this, and a call still running would learn into them afterwards.
 */
void kshim_hook_unregister(void *cookie)
{
	struct kshim_hook *h, *found = NULL;

	mutex_lock(&kshim_hooks_lock);
	list_for_each_entry(h, &kshim_hooks, link) {
		if (h->ops.priv == cookie) {
			found = h;
			list_del(&h->link);
			nf_unregister_net_hook(&init_net, &h->ops);
			break;
		}
	}
	mutex_unlock(&kshim_hooks_lock);
	if (found)
		synchronize_net();
	kshim_kfree(found);
}

int kshim_skb_copy_bits(void *kskb, int offset, void *to, int len)
{
	return skb_copy_bits(kskb, offset, to, len);
}
