// The bridge hook: every frame entering a bridge reaches the module's hook
// function through a view of the kernel's socket buffer.
#include "bridge.h"

// The shim registers in the initial namespace, the only one the module has.
int nf_register_net_hook(struct net *net, const struct nf_hook_ops *ops)
{
	if (net != &init_net)
		return -EINVAL;
	return kshim_hook_register(const_cast<struct nf_hook_ops *>(ops), ops->pf, ops->hooknum,
	                           ops->priority);
}

void nf_unregister_net_hook(struct net *net, const struct nf_hook_ops *ops)
{
	if (net == &init_net)
		kshim_hook_unregister(const_cast<struct nf_hook_ops *>(ops));
}

extern "C" unsigned int dhcp_snp_kb_hook(void *cookie, void *kskb, const struct kshim_frame *f)
{
	const struct nf_hook_ops *ops = static_cast<const struct nf_hook_ops *>(cookie);
	struct kbridge::dev_pair in __no_autoinit;
	struct sk_buff skb __no_autoinit;
	struct nf_hook_state state __no_autoinit;

	// Every field of the views is set, none zeroed first: they live for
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
	state.hook = f->hook;
	state.pf = f->pf;
	state.in = &in.port.dev;
	state.out = nullptr;
	state.sk = nullptr;
	state.net = &init_net;
	state.okfn = nullptr;
	return ops->hook(ops->priv, &skb, &state);
}
