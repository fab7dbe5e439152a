// Generic netlink: the module's family and operations registered with the
// kernel by name. Kernel 6.1 takes a family's operations at registration and
// assigns the family id and group numbers itself, so the family reaches the
// kernel when its operations are registered, and the id the module's record
// names is not used there.
#include "bridge.h"
#include "uapi/dhcp_snp_uapi.h"

namespace {

#define KBRIDGE_GENL_OPS_MAX 8

// The family's operations: slots 0 to n_ops - 1, an unregistered one left
// empty. A request runs the slot's operation while the list may change:
// the list grows only while the family is out of the kernel (no request
// runs then), and an operation that goes only empties its slot, so a
// request finds the operation it asked for or none, never another.
struct genl_family *family;                 // the registered family, or null
struct genl_ops *ops[KBRIDGE_GENL_OPS_MAX]; // its operations
int n_ops;                                  // slots used
bool in_kernel;                             // registered with the kernel

void kernel_unregister(void)
{
	if (in_kernel)
		kshim_genl_unregister();
	in_kernel = false;
}

int kernel_register(void)
{
	struct kshim_genl_op kops[KBRIDGE_GENL_OPS_MAX];
	int i, n = 0, err;

	for (i = 0; i < n_ops; i++) {
		if (!ops[i])
			continue;
		kops[n].cmd = ops[i]->cmd;
		kops[n].admin = (ops[i]->flags & GENL_ADMIN_PERM) ? 1 : 0;
		n++;
	}
	err = kshim_genl_register(family->name, family->version, family->maxattr, kops, n);
	in_kernel = err == 0;
	return err;
}

} // namespace

int genl_register_family(struct genl_family *f)
{
	if (!f || !f->name[0])
		return -EINVAL;
	if (family)
		return -EEXIST;
	family = f;
	n_ops = 0;
	return 0;
}

int genl_unregister_family(struct genl_family *f)
{
	if (!f || f != family)
		return -ENOENT;
	kernel_unregister();
	family = nullptr;
	n_ops = 0;
	return 0;
}

int genl_register_ops(struct genl_family *f, struct genl_ops *op)
{
	int i, err;

	if (!f || f != family)
		return -ENOENT;
	if (!op->doit)
		return -EINVAL;
	for (i = 0; i < n_ops; i++)
		if (ops[i] && ops[i]->cmd == op->cmd)
			return -EEXIST;
	if (n_ops == KBRIDGE_GENL_OPS_MAX)
		return -ENOSPC;
	// The kernel's list of operations is fixed once registered: register
	// again with the longer list.
	kernel_unregister();
	ops[n_ops++] = op;
	err = kernel_register();
	if (err)
		ops[--n_ops] = nullptr;
	return err;
}

int genl_unregister_ops(struct genl_family *f, struct genl_ops *op)
{
	int i;

	if (!f || f != family)
		return -ENOENT;
	for (i = 0; i < n_ops; i++) {
		if (ops[i] != op)
			continue;
		WRITE_ONCE(ops[i], nullptr);
		return 0; // a request for it now gets -EOPNOTSUPP
	}
	return -ENOENT;
}

void *genlmsg_put(struct sk_buff *skb, u32 portid, u32 seq, const struct genl_family *f, int flags,
                  u8 cmd)
{
	void *p;

	(void)f; // the kernel's record carries the id it assigned
	p = kshim_genlmsg_put(skb->platform, portid, seq, flags, cmd);
	kbridge::skb_view_sync(skb);
	return p;
}

void genlmsg_end(struct sk_buff *skb, void *hdr)
{
	kshim_genlmsg_end(skb->platform, hdr);
	kbridge::skb_view_sync(skb);
}

extern "C" int dhcp_snp_kb_genl_doit(unsigned char cmd, void *kskb, unsigned int portid,
                                     unsigned int seq, const void *nlh, void *genlh)
{
	struct genl_info info = {};
	struct sk_buff skb = {};
	struct genl_ops *op = nullptr;
	int i;

	for (i = 0; i < n_ops && !op; i++) {
		op = READ_ONCE(ops[i]);
		if (op && op->cmd != cmd)
			op = nullptr;
	}
	if (!op)
		return -EOPNOTSUPP;
	skb.platform = kskb;
	kbridge::skb_view_sync(&skb);
	skb.portid = portid;
	info.snd_seq = seq;
	info.snd_portid = portid;
	info.nlhdr = static_cast<const struct nlmsghdr *>(nlh);
	info.genlhdr = static_cast<struct genlmsghdr *>(genlh);
	info.attrs = nullptr;
	return op->doit(&skb, &info);
}
