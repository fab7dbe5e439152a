// Netlink sockets of the simulated host as in-memory queues with a receive
// buffer limit, and the kernel side's sends to them.
#include <deque>
#include <map>
#include <mutex>

#include "common_genl.h"
#include "sim/sim.h"
#include "sim_internal.h"

namespace {

// Simulated sockets are held as message queues keyed by port id, all under one mutex. Kernel-side
// messages enter through netlink_broadcast, netlink_unicast or the transport's deliver, and wait
// until socket_recv empties the queue. Requests go the other way: socket_send passes them to the
// generic netlink dispatcher with a transport for the replies.
constexpr int ESRCH_ = 3;
constexpr int EAGAIN_ = 11;
constexpr int ECONNREFUSED_ = 111;
constexpr u32 FIRST_PORTID = 1000;
constexpr int NETLINK_GENERIC_ = 16;
constexpr u32 LISTEN_GROUP = 2; // the events group a test socket can join
constexpr u32 DROPS_GROUP = 3;  // and the drop reports group

struct Socket {
	u32 groups = 0;    // bit n-1 set: joined group n
	size_t rcvbuf = 0; // most bytes it holds queued
	bool admin = true;
	size_t queued = 0; // bytes waiting
	std::deque<std::vector<u8>> queue;
};

std::mutex sock_mutex;                                       // guards everything below
std::map<u32, Socket> &sockets = *new std::map<u32, Socket>; // never destroyed
u32 next_portid = FIRST_PORTID;

// Queue a copy of msg unless it would overflow the receive buffer.
bool queue_if_fits(Socket &s, std::span<const u8> msg)
{
	// The caller holds sock_mutex. With rcvbuf 100 and 60 bytes queued, a message of 40 fits and
	// one of 41 is refused, leaving the queue as it was.
	if (s.queued + msg.size() > s.rcvbuf)
		return false;
	s.queue.emplace_back(msg.begin(), msg.end());
	s.queued += msg.size();
	return true;
}

std::span<const u8> bytes_of(const struct sk_buff *skb)
{
	// A view into the buffer, not a copy: it must be used before kfree_skb.
	return {skb->data, skb->len};
}

class SimTransport final : public platform::NetlinkTransport {
public:
	void deliver(u32 portid, std::span<const u8> msg) override
	{
		std::lock_guard<std::mutex> guard(sock_mutex);
		auto it = sockets.find(portid);
		// A reply to a closed port, or one that does not fit, is dropped without a report.
		if (it != sockets.end())
			queue_if_fits(it->second, msg);
	}
};

} // namespace

struct sock sim_internal::genl_kernel_sock = {NETLINK_GENERIC_};

int netlink_broadcast(struct sock *ssk, struct sk_buff *skb, u32 portid, u32 group,
                      gfp_t allocation)
{
	(void)ssk;
	(void)allocation;
	if (!skb)
		return -EINVAL;
	bool delivered = false;
	// Keeps the shift below within 32 bits: group 3 tests mask 4, and group 33 would shift by 32,
	// which is undefined.
	if (group >= 1 && group <= 32) {
		std::lock_guard<std::mutex> guard(sock_mutex);
		for (auto &[id, s] : sockets) {
			// A nonzero portid leaves that socket out of the broadcast; 0 leaves out none.
			if (!(s.groups & (1u << (group - 1))) || (portid != 0 && id == portid))
				continue;
			// The call runs for each member even once delivered is true; a short-circuiting ||
			// would stop after the first success.
			delivered |= queue_if_fits(s, bytes_of(skb));
		}
	}
	kfree_skb(skb);
	return delivered ? 0 : -ESRCH_;
}

int netlink_has_listeners(struct sock *sk, unsigned int group)
{
	(void)sk;
	if (group < 1 || group > 32)
		return 0;
	std::lock_guard<std::mutex> guard(sock_mutex);
	for (auto &[id, s] : sockets)
		if (s.groups & (1u << (group - 1)))
			return 1;
	return 0;
}

int netlink_unicast(struct sock *ssk, struct sk_buff *skb, u32 portid, int nonblock)
{
	(void)ssk;
	(void)nonblock;
	if (!skb)
		return -EINVAL;
	int ret;
	{
		std::lock_guard<std::mutex> guard(sock_mutex);
		auto it = sockets.find(portid);
		if (it == sockets.end())
			ret = -ECONNREFUSED_;
		else if (!queue_if_fits(it->second, bytes_of(skb)))
			ret = -EAGAIN_;
		else
			ret = static_cast<int>(skb->len);
	}
	// The buffer is consumed on failure too, so callers must not free it or send it again; ret has
	// already taken its length.
	kfree_skb(skb);
	return ret;
}

namespace sim {

u32 socket_open(const SocketSpec &opts)
{
	std::lock_guard<std::mutex> guard(sock_mutex);
	// Ids are not handed out again before a reset, so a closed socket's id does not reach a newer
	// socket.
	u32 portid = next_portid++;
	Socket &s = sockets[portid];
	s.groups = opts.join_group ? 1u << (LISTEN_GROUP - 1) : 0;
	if (opts.join_drops)
		s.groups |= 1u << (DROPS_GROUP - 1);
	s.rcvbuf = opts.rcvbuf;
	s.admin = opts.admin;
	return portid;
}

void socket_close(u32 portid)
{
	std::lock_guard<std::mutex> guard(sock_mutex);
	sockets.erase(portid);
}

void socket_send(u32 portid, std::span<const u8> msg)
{
	// Copied out so that the mutex is free during the dispatch: deliver locks it for each reply,
	// and holding it here would deadlock.
	bool admin;
	{
		std::lock_guard<std::mutex> guard(sock_mutex);
		auto it = sockets.find(portid);
		if (it == sockets.end())
			return;
		admin = it->second.admin;
	}
	SimTransport transport;
	platform::genl_dispatch(msg, portid, admin, transport);
}

std::vector<std::vector<u8>> socket_recv(u32 portid)
{
	std::vector<std::vector<u8>> out;
	std::lock_guard<std::mutex> guard(sock_mutex);
	auto it = sockets.find(portid);
	if (it == sockets.end())
		return out;
	for (auto &m : it->second.queue)
		out.push_back(std::move(m));
	it->second.queue.clear();
	// Gives the socket its whole receive buffer back.
	it->second.queued = 0;
	return out;
}

int families_registered()
{
	return platform::genl_family_count();
}

void fail_genl()
{
	platform::genl_fail_next_register(-ENOMEM);
}

} // namespace sim

void sim_internal::reset_sockets()
{
	platform::genl_reset();
	std::lock_guard<std::mutex> guard(sock_mutex);
	sockets.clear();
	// Ids start again at 1000, so one kept from before the reset may name a new socket.
	next_portid = FIRST_PORTID;
}
