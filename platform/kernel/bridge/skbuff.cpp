// Socket buffers of netlink messages: a view the module fills through the
// platform calls, over a kernel sk_buff that the kernel then sends.
#include "bridge.h"

void kbridge::skb_view_sync(struct sk_buff *skb)
{
	struct kshim_frame f;

	kshim_nlskb_info(skb->platform, &f);
	skb->head = f.head;
	skb->data = f.data;
	skb->len = f.len;
	skb->data_len = f.len - f.headlen;
	skb->end = f.end;
}

int skb_copy_bits(const struct sk_buff *skb, int offset, void *to, int len)
{
	return kshim_skb_copy_bits(skb->platform, offset, to, len);
}

struct sk_buff *alloc_skb(unsigned int size, gfp_t flags)
{
	struct sk_buff *skb;

	skb = static_cast<struct sk_buff *>(
	    kshim_kmalloc(sizeof(*skb), kbridge::gfp(flags) | KSHIM_GFP_ZERO));
	if (!skb)
		return nullptr;
	skb->platform = kshim_nlskb_alloc(size, kbridge::gfp(flags));
	if (!skb->platform) {
		kshim_kfree(skb);
		return nullptr;
	}
	kbridge::skb_view_sync(skb);
	return skb;
}

// The view goes; the kernel buffer has been freed or handed on already.
static void skb_view_free(struct sk_buff *skb)
{
	kshim_kfree(skb);
}

void kfree_skb(struct sk_buff *skb)
{
	if (!skb)
		return;
	kshim_nlskb_free(skb->platform);
	skb_view_free(skb);
}

unsigned char *skb_put(struct sk_buff *skb, unsigned int len)
{
	unsigned char *p = kshim_nlskb_put(skb->platform, len);

	kbridge::skb_view_sync(skb);
	return p;
}

int nla_put(struct sk_buff *skb, int attrtype, int attrlen, const void *data)
{
	int err = kshim_nla_put(skb->platform, attrtype, attrlen, data);

	kbridge::skb_view_sync(skb);
	return err;
}

int netlink_broadcast(struct sock *ssk, struct sk_buff *skb, u32 portid, u32 group,
                      gfp_t allocation)
{
	int err;

	// One socket, one family; the kernel numbers its groups.
	(void)ssk;
	(void)portid;
	err = kshim_genl_multicast(skb->platform, kbridge::genl_group(group),
	                           kbridge::gfp(allocation));
	skb_view_free(skb);
	return err;
}

int netlink_has_listeners(struct sock *sk, unsigned int group)
{
	(void)sk;
	return kshim_genl_has_listeners(kbridge::genl_group(group));
}

int netlink_unicast(struct sock *ssk, struct sk_buff *skb, u32 portid, int nonblock)
{
	int err;

	(void)ssk;
	(void)nonblock; // the kernel's genlmsg_unicast never waits
	err = kshim_genl_unicast(skb->platform, portid);
	skb_view_free(skb);
	return err;
}
