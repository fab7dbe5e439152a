// The kernel interface's netlink sends and the request path, over the
// daemon's NETLINK_USERSOCK socket.
#include <atomic>

#include "common_genl.h"
#include "live/genl_socket.h"
#include "platform/errno.h"
#include "platform/netdevice.h"
#include "platform/netlink.h"
#include "platform/skbuff.h"

// The module's generic netlink socket: the daemon's socket, while one is open.
struct sock {
	std::atomic<live::GenlSocket *> owner; // null: nothing is sent
};

namespace {

constexpr int ESRCH_ = 3;
constexpr int ECONNREFUSED_ = 111;

struct sock genl_sock = {nullptr};

// Answers (errors and acknowledgements) go out on the daemon's socket.
class LiveTransport final : public platform::NetlinkTransport {
public:
	explicit LiveTransport(live::GenlSocket &sock) : sock_(sock) {}
	void deliver(u32 portid, std::span<const u8> msg) override { sock_.send_to(portid, msg); }

private:
	live::GenlSocket &sock_;
};

std::span<const u8> bytes_of(const struct sk_buff *skb)
{
	return {skb->data, skb->len};
}

} // namespace

struct net init_net = {&genl_sock};

int netlink_broadcast(struct sock *ssk, struct sk_buff *skb, u32 portid, u32 group,
                      gfp_t allocation)
{
	(void)portid; // the daemon's own socket never joins a group
	(void)allocation;
	if (!skb)
		return -EINVAL;
	live::GenlSocket *s = ssk ? ssk->owner.load() : nullptr;
	int err = -ESRCH_;
	if (s && s->send_group(group, bytes_of(skb)) == 0)
		err = 0; // user space cannot tell whether anybody got it
	kfree_skb(skb);
	return err;
}

int netlink_has_listeners(struct sock *sk, unsigned int group)
{
	// The members of a NETLINK_USERSOCK group are the kernel's to know: any
	// may be listening while the daemon's socket is open.
	(void)group;
	return sk && sk->owner.load() ? 1 : 0;
}

int netlink_unicast(struct sock *ssk, struct sk_buff *skb, u32 portid, int nonblock)
{
	(void)nonblock; // never waits, whatever the caller asks
	if (!skb)
		return -EINVAL;
	live::GenlSocket *s = ssk ? ssk->owner.load() : nullptr;
	int ret = -ECONNREFUSED_;
	if (s) {
		int err = s->send_to(portid, bytes_of(skb));
		ret = err < 0 ? err : static_cast<int>(skb->len);
	}
	kfree_skb(skb);
	return ret;
}

namespace live {

void attach_genl_socket(GenlSocket *sock)
{
	genl_sock.owner.store(sock);
}

void dispatch_genl_request(std::span<const std::uint8_t> bytes, std::uint32_t sender, bool admin,
                           GenlSocket &sock)
{
	LiveTransport transport(sock);
	platform::genl_dispatch(bytes, sender, admin, transport);
}

} // namespace live
