// Generic netlink: the family registry and the request dispatcher.
#include <cstring>
#include <mutex>
#include <vector>

#include "common_alloc.h"
#include "common_genl.h"
#include "platform/errno.h"
#include "platform/list.h"
#include "platform/netlink.h"
#include "platform/skbuff.h"

namespace {

// Guards the registry and runs requests one at a time. Recursive, so that a
// request handler may use the registry.
std::recursive_mutex genl_mutex;
// Linked through family_list in registration order; read and changed with genl_mutex held.
struct list_head families = LIST_HEAD_INIT(families);
// An errno that the next genl_register_family returns once; 0 means that none is armed.
int pending_failure = 0;

// The caller holds genl_mutex. Registration refuses a second family with the same id, so the first
// match is the only one.
struct genl_family *find_family_by_id(unsigned int id)
{
	struct genl_family *f;
	list_for_each_entry(f, &families, family_list)
		if (f->id == id)
			return f;
	return nullptr;
}

// Compares addresses and reads nothing through the argument, so a null or unregistered family is
// simply not found.
bool family_registered(const struct genl_family *family)
{
	struct genl_family *f;
	list_for_each_entry(f, &families, family_list)
		if (f == family)
			return true;
	return false;
}

// The family must be registered, since ops_list is set up by genl_register_family.
struct genl_ops *find_op(struct genl_family *family, u8 cmd)
{
	struct genl_ops *op;
	list_for_each_entry(op, &family->ops_list, ops_list)
		if (op->cmd == cmd)
			return op;
	return nullptr;
}

// The error message that answers a request: header, error code and the
// request's own header.
void send_error(platform::NetlinkTransport &transport, u32 portid, const struct nlmsghdr &req,
                int error)
{
	struct nlmsgerr body = {error, req};
	// With a 16-byte header and a 20-byte body (a 4-byte error and the request's header) the
	// length is 36. The sequence number is the request's, so that the sender can match the answer.
	struct nlmsghdr nlh = {static_cast<u32>(NLMSG_HDRLEN + sizeof body), NLMSG_ERROR, 0,
	                       req.nlmsg_seq, req.nlmsg_pid};
	std::vector<u8> msg(nlh.nlmsg_len);
	std::memcpy(msg.data(), &nlh, sizeof nlh);
	std::memcpy(msg.data() + NLMSG_HDRLEN, &body, sizeof body);
	transport.deliver(portid, msg);
}

// Run the request handler of one message; the handler's result or an errno.
int run_request(std::span<const u8> msg, const struct nlmsghdr &nlh, u32 portid, bool admin)
{
	std::lock_guard<std::recursive_mutex> guard(genl_mutex);
	struct genl_family *family = find_family_by_id(nlh.nlmsg_type);
	if (!family)
		return -ENOENT;
	// The user header counts with its padding: an hdrsize of 5 is taken as 8, so 16 + 4 + 8 = 28
	// bytes are the least. This must come before the copy below, which would otherwise read past a
	// short message.
	if (nlh.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN + NLMSG_ALIGN(family->hdrsize))
		return -EINVAL;
	struct genlmsghdr gh;
	std::memcpy(&gh, msg.data() + NLMSG_HDRLEN, sizeof gh);
	struct genl_ops *op = find_op(family, gh.cmd);
	if (!op)
		return -EOPNOTSUPP;
	if ((op->flags & GENL_ADMIN_PERM) && !admin)
		return -EPERM;
	// Netlink dumps are not carried by this platform: a dump request is
	// refused whether or not the operation has a dump callback.
	if ((nlh.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP)
		return -EOPNOTSUPP;
	// Operations with only dumpit can be registered, so doit may be null here.
	if (!op->doit)
		return -EOPNOTSUPP;

	struct sk_buff *skb = platform::alloc_platform_skb(nlh.nlmsg_len);
	if (!skb)
		return -ENOMEM;
	std::memcpy(skb_put(skb, nlh.nlmsg_len), msg.data(), nlh.nlmsg_len);
	skb->portid = portid;
	struct genl_info info = {};
	info.snd_seq = nlh.nlmsg_seq;
	info.snd_portid = portid;
	// Both header pointers lead into the skb's copy, not into the sender's bytes, and end with the
	// skb.
	info.nlhdr = reinterpret_cast<struct nlmsghdr *>(skb->data);
	info.genlhdr = reinterpret_cast<struct genlmsghdr *>(skb->data + NLMSG_HDRLEN);
	info.attrs = nullptr;
	// The handler runs with genl_mutex held. Neither op nor family is read after it returns, so it
	// may unregister its own family.
	int err = op->doit(skb, &info);
	kfree_skb(skb);
	return err;
}

} // namespace

int genl_register_family(struct genl_family *family)
{
	std::lock_guard<std::recursive_mutex> guard(genl_mutex);
	// Comes before the argument checks, so even a call with a null family uses up the armed
	// failure.
	if (pending_failure) {
		int err = pending_failure;
		pending_failure = 0;
		return err;
	}
	if (!family || family->id == 0)
		return -EINVAL;
	struct genl_family *f;
	list_for_each_entry(f, &families, family_list)
		if (f == family || f->id == family->id ||
		    std::strncmp(f->name, family->name, GENL_NAMSIZ) == 0)
			return -EEXIST;
	// Empties the list, so operations have to be added after their family.
	INIT_LIST_HEAD(&family->ops_list);
	list_add_tail(&family->family_list, &families);
	return 0;
}

// Since requests run under genl_mutex, this waits for one running on another thread; later ones
// get -ENOENT.
int genl_unregister_family(struct genl_family *family)
{
	std::lock_guard<std::recursive_mutex> guard(genl_mutex);
	if (!family_registered(family))
		return -ENOENT;
	while (!list_empty(&family->ops_list))
		list_del(family->ops_list.next);
	list_del(&family->family_list);
	return 0;
}

int genl_register_ops(struct genl_family *family, struct genl_ops *ops)
{
	std::lock_guard<std::recursive_mutex> guard(genl_mutex);
	if (!family_registered(family))
		return -ENOENT;
	if (!ops->doit && !ops->dumpit)
		return -EINVAL;
	if (find_op(family, ops->cmd))
		return -EEXIST;
	list_add_tail(&ops->ops_list, &family->ops_list);
	return 0;
}

int genl_unregister_ops(struct genl_family *family, struct genl_ops *ops)
{
	std::lock_guard<std::recursive_mutex> guard(genl_mutex);
	if (!family_registered(family))
		return -ENOENT;
	struct genl_ops *op;
	list_for_each_entry(op, &family->ops_list, ops_list) {
		if (op == ops) {
			// Return at once: the loop would otherwise step on from an entry that is no longer
			// linked.
			list_del(&op->ops_list);
			return 0;
		}
	}
	return -ENOENT;
}

namespace platform {

void genl_dispatch(std::span<const u8> bytes, u32 portid, bool admin, NetlinkTransport &transport)
{
	size_t offset = 0;
	// Offset stays at or below the size, otherwise this unsigned subtraction would wrap.
	while (bytes.size() - offset >= NLMSG_HDRLEN) {
		struct nlmsghdr nlh;
		std::memcpy(&nlh, bytes.data() + offset, sizeof nlh);
		// A message that claims less than its header or more than was sent
		// ends the batch without an answer.
		if (nlh.nlmsg_len < NLMSG_HDRLEN || nlh.nlmsg_len > bytes.size() - offset)
			return;
		std::span<const u8> msg = bytes.subspan(offset, nlh.nlmsg_len);
		int err = 0;
		// A message without the request flag is not run, but is still acknowledged with error 0 if
		// it asks for that.
		if (nlh.nlmsg_flags & NLM_F_REQUEST)
			err = run_request(msg, nlh, portid, admin);
		if (err || (nlh.nlmsg_flags & NLM_F_ACK))
			send_error(transport, portid, nlh, err);
		offset += NLMSG_ALIGN(nlh.nlmsg_len);
		// The last message may lack its padding: a length of 21 in a 21-byte batch moves offset to
		// 24.
		if (offset > bytes.size())
			return;
	}
}

int genl_family_count()
{
	std::lock_guard<std::recursive_mutex> guard(genl_mutex);
	int n = 0;
	struct list_head *pos;
	list_for_each(pos, &families)
		++n;
	return n;
}

void genl_fail_next_register(int err)
{
	std::lock_guard<std::recursive_mutex> guard(genl_mutex);
	pending_failure = err;
}

// Resets only the list head and does not touch the families, which count as unregistered from here
// on.
void genl_reset()
{
	std::lock_guard<std::recursive_mutex> guard(genl_mutex);
	INIT_LIST_HEAD(&families);
	pending_failure = 0;
}

} // namespace platform
