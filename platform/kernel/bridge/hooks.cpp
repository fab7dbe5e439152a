// The bridge hook: every frame entering a bridge reaches the module's hook
// function through a view of the kernel's socket buffer.
#include "bridge.h"
#include "platform/mutex.h"

namespace {

// The one registration of each hook record: the module registers one.
struct hook_reg {
	const struct nf_hook_ops *ops; // the module's record, or null
	void *handle;                  // the shim's registration
};
struct hook_reg hook_regs[2];
// Finding a slot and filling or emptying it are one step: two callers at
// once would otherwise take the same slot, or unregister one handle twice.
DEFINE_MUTEX(hook_regs_lock);

} // namespace

int nf_register_hook(const struct nf_hook_ops *reg)
{
	int err = -ENOSPC;

	mutex_lock(&hook_regs_lock);
	for (struct hook_reg &r : hook_regs) {
		if (r.ops)
			continue;
		err = kshim_hook_register(const_cast<struct nf_hook_ops *>(reg), reg->pf,
		                          reg->hooknum, reg->priority, &r.handle);
		if (err == 0)
			r.ops = reg;
		break;
	}
	mutex_unlock(&hook_regs_lock);
	return err;
}

void nf_unregister_hook(const struct nf_hook_ops *reg)
{
	mutex_lock(&hook_regs_lock);
	for (struct hook_reg &r : hook_regs) {
		if (r.ops != reg)
			continue;
		kshim_hook_unregister(r.handle);
		r.ops = nullptr;
		r.handle = nullptr;
		break;
	}
	mutex_unlock(&hook_regs_lock);
}

extern "C" unsigned int dhcp_snp_kb_hook(void *cookie, void *kskb, const struct kshim_frame *f)
{
	const struct nf_hook_ops *ops = static_cast<const struct nf_hook_ops *>(cookie);
	struct kbridge::dev_pair in __no_autoinit;
	struct sk_buff skb __no_autoinit;

	// Every field of both views is set, none zeroed first: they live for
	// this one call.
	kbridge::dev_pair_of_frame(&in, f);
	skb.head = f->head;
	skb.data = f->data;
	// Bytes beyond the linear part are in the kernel's pages: the module
	// reads them through skb_header_pointer, whose copies skb_copy_bits
	// makes.
	skb.len = f->len;
	skb.data_len = f->len - f->headlen;
	skb.end = f->end;
	skb.frag = nullptr;
	skb.mac_header = f->mac;
	skb.network_header = f->network;
	skb.protocol = f->protocol;
	skb.dev = &in.port.dev;
	skb.portid = 0;
	skb.dst_group = 0;
	skb.platform = kskb;
	return ops->hook(ops->hooknum, &skb, &in.port.dev, nullptr, nullptr);
}
