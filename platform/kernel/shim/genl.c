// SPDX-License-Identifier: GPL-2.0
/*
 * The module's generic netlink family, registered by name with two
 * multicast groups, "events" and "drops"; the kernel assigns the family id
 * and the groups' numbers, which user space resolves through the controller.
 */
#include <linux/jiffies.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <net/genetlink.h>
#include <net/netlink.h>

#include "shim.h"

#define KSHIM_GENL_OPS_MAX 8
#define KSHIM_GENL_ATTR_MAX 2

/* The module's two attributes carry its fixed-size records. */
static const struct nla_policy kshim_genl_policy[KSHIM_GENL_ATTR_MAX + 1] = {
    [1] = {.type = NLA_BINARY},
    [2] = {.type = NLA_BINARY},
};

static const struct genl_multicast_group kshim_genl_groups[] = {
    [KSHIM_GENL_GROUP_EVENTS] = {.name = "events"},
    [KSHIM_GENL_GROUP_DROPS] = {.name = "drops"},
};

static struct genl_small_ops kshim_genl_ops[KSHIM_GENL_OPS_MAX];
static struct genl_family kshim_family;
static bool kshim_family_registered;
/*
 * Each group's number among the generic netlink socket's groups, 0 while
 * the family is not registered: what the packet path's listener check
 * hands the kernel, read in one load.
 */
static unsigned int kshim_genl_group_nr[ARRAY_SIZE(kshim_genl_groups)];

/*
 * The packet path asks, for every frame it drops, whether anyone listens on
 * a group. The kernel's answer takes a read-side section of its own (calls
 * out of line where RCU is preemptible), and 6.1 tells a family nothing when
 * a socket joins, so the answer is kept for the jiffy it was asked in: one
 * word per group, the jiffy shifted left by one with the answer in bit 0. A
 * listener that joins or leaves is seen from the next jiffy on.
 */
static unsigned long kshim_genl_listening[ARRAY_SIZE(kshim_genl_groups)];

/* No answer kept: a word no jiffy matches but one (and that one says yes). */
static void kshim_genl_forget_listeners(unsigned int group)
{
	WRITE_ONCE(kshim_genl_listening[group], ~0UL);
}

static int kshim_genl_doit(struct sk_buff *skb, struct genl_info *info)
{
	return dhcp_snp_kb_genl_doit(info->genlhdr->cmd, skb, info->snd_portid, info->snd_seq,
	                             info->nlhdr, info->genlhdr);
}

int kshim_genl_register(const char *name, unsigned int version, unsigned int maxattr,
                        const struct kshim_genl_op *ops, int n_ops)
{
	u8 last = 0;
	int i, err;

	if (kshim_fault(KSHIM_FAULT_GENL))
		return -EEXIST;
	if (kshim_family_registered || n_ops > KSHIM_GENL_OPS_MAX || maxattr > KSHIM_GENL_ATTR_MAX)
		return -EINVAL;
	memset(&kshim_family, 0, sizeof(kshim_family));
	memset(kshim_genl_ops, 0, sizeof(kshim_genl_ops));
	strscpy(kshim_family.name, name, sizeof(kshim_family.name));
	kshim_family.version = version;
	kshim_family.maxattr = maxattr;
	kshim_family.policy = kshim_genl_policy;
	kshim_family.netnsok = false;
	kshim_family.module = THIS_MODULE;
	kshim_family.mcgrps = kshim_genl_groups;
	kshim_family.n_mcgrps = ARRAY_SIZE(kshim_genl_groups);
	for (i = 0; i < n_ops; i++) {
		kshim_genl_ops[i].cmd = ops[i].cmd;
		kshim_genl_ops[i].doit = kshim_genl_doit;
		kshim_genl_ops[i].flags = ops[i].admin ? GENL_ADMIN_PERM : 0;
		/* The messages are those of older kernels: lenient parsing. */
		kshim_genl_ops[i].validate = GENL_DONT_VALIDATE_STRICT | GENL_DONT_VALIDATE_DUMP;
		last = max_t(u8, last, ops[i].cmd);
	}
	kshim_family.small_ops = kshim_genl_ops;
	kshim_family.n_small_ops = n_ops;
	/* Every command is one the module had before strict validation came. */
	kshim_family.resv_start_op = last + 1;
	err = genl_register_family(&kshim_family);
	if (err)
		return err;
	kshim_family_registered = true;
	for (i = 0; i < ARRAY_SIZE(kshim_genl_group_nr); i++) {
		WRITE_ONCE(kshim_genl_group_nr[i], kshim_family.mcgrp_offset + i);
		kshim_genl_forget_listeners(i);
	}
	kshim_info("family %s id %d, group events %u, drops %u\n", kshim_family.name,
	           kshim_family.id, kshim_family.mcgrp_offset, kshim_family.mcgrp_offset + 1);
	return 0;
}

void kshim_genl_unregister(void)
{
	int i;

	if (!kshim_family_registered)
		return;
	for (i = 0; i < ARRAY_SIZE(kshim_genl_group_nr); i++) {
		WRITE_ONCE(kshim_genl_group_nr[i], 0);
		kshim_genl_forget_listeners(i);
	}
	genl_unregister_family(&kshim_family);
	kshim_family_registered = false;
}

void *kshim_nlskb_alloc(unsigned int size, unsigned int flags)
{
	struct sk_buff *skb;

	if (kshim_fault(KSHIM_FAULT_ALLOC))
		return NULL;
	skb = alloc_skb(size, (flags & KSHIM_GFP_SLEEP) ? GFP_KERNEL : GFP_ATOMIC);
	if (skb)
		atomic_long_inc(&kshim_live);
	return skb;
}

void kshim_nlskb_free(void *kskb)
{
	if (!kskb)
		return;
	atomic_long_dec(&kshim_live);
	kfree_skb(kskb);
}

void kshim_nlskb_info(void *kskb, struct kshim_frame *out)
{
	struct sk_buff *skb = kskb;

	memset(out, 0, sizeof(*out));
	out->head = skb->head;
	out->data = skb->data;
	out->len = skb->len;
	out->headlen = skb_headlen(skb);
	out->end = skb_end_offset(skb);
}

unsigned char *kshim_nlskb_put(void *kskb, unsigned int len)
{
	return skb_put(kskb, len);
}

int kshim_nla_put(void *kskb, int type, int len, const void *data)
{
	return nla_put(kskb, type, len, data);
}

void *kshim_genlmsg_put(void *kskb, unsigned int portid, unsigned int seq, int flags,
                        unsigned char cmd)
{
	if (!kshim_family_registered)
		return NULL;
	return genlmsg_put(kskb, portid, seq, &kshim_family, flags, cmd);
}

void kshim_genlmsg_end(void *kskb, void *hdr)
{
	genlmsg_end(kskb, hdr);
}

int kshim_genl_multicast(void *kskb, unsigned int group, unsigned int flags)
{
	gfp_t gfp = (flags & KSHIM_GFP_SLEEP) ? GFP_KERNEL : GFP_ATOMIC;

	atomic_long_dec(&kshim_live);
	if (!kshim_family_registered || group >= ARRAY_SIZE(kshim_genl_groups)) {
		kfree_skb(kskb);
		return -ENOENT;
	}
	return genlmsg_multicast(&kshim_family, kskb, 0, group, gfp);
}

int kshim_genl_has_listeners(unsigned int group)
{
	unsigned long now, seen;
	unsigned int nr;
	int answer;

	/* Asked from the packet path, which may run before registration. */
	if (group >= ARRAY_SIZE(kshim_genl_group_nr))
		return 0;
	now = READ_ONCE(jiffies) << 1;
	seen = READ_ONCE(kshim_genl_listening[group]);
	if ((seen ^ now) < 2)
		return seen & 1;
	nr = READ_ONCE(kshim_genl_group_nr[group]);
	if (!nr)
		return 0;
	answer = netlink_has_listeners(init_net.genl_sock, nr);
	WRITE_ONCE(kshim_genl_listening[group], now | (answer ? 1 : 0));
	return answer;
}

int kshim_genl_unicast(void *kskb, unsigned int portid)
{
	atomic_long_dec(&kshim_live);
	return genlmsg_unicast(&init_net, kskb, portid);
}
