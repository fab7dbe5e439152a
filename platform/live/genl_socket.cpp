// The NETLINK_USERSOCK socket of the generic netlink family: opened and
// bound with libmnl, sends without waiting, and a thread that reads the
// requests with the credentials the kernel recorded when each was sent.
#include "live/genl_socket.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "live/fd.h"
#include "live/log.h"
#include "live/netlink_port.h"
#include "live/port_holder.h"

namespace {

// A GenlSocket goes from closed to open to serving and back. Opening binds the port id, turns on
// sender credentials and registers the object as the one kernel-side sends go through. Serving
// adds one thread that waits for a datagram, judges the sender's rights and runs the dispatcher,
// whose answers leave by the same descriptor. Closing runs backwards: the thread is joined first,
// so the loop never polls a descriptor that has been closed.
constexpr size_t RECV_BUFFER = 64 * 1024;

std::string errno_text(const char *what)
{
	return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

struct live::GenlSocket::Impl {
	struct mnl_socket *nl = nullptr;
	int fd = -1;
	std::uint32_t portid = 0;
	Wakeup stop;
	std::thread thread;

	int send(const struct sockaddr_nl &to, std::span<const std::uint8_t> msg);
	void handle_one();
	void loop(GenlSocket &self);
};

int live::GenlSocket::Impl::send(const struct sockaddr_nl &to, std::span<const std::uint8_t> msg)
{
	// fd is -1 before a successful bind and again after close(), so sends outside that span end
	// here without a system call.
	if (fd < 0)
		return -EBADF;
	ssize_t n = sendto(fd, msg.data(), msg.size(), MSG_DONTWAIT,
	                   reinterpret_cast<const struct sockaddr *>(&to), sizeof to);
	return n < 0 ? -errno : 0;
}

void live::GenlSocket::Impl::loop(GenlSocket &self)
{
	// Elements of 32 bits give the buffer the 4-byte alignment that netlink headers need: 65536 /
	// 4 = 16384 elements.
	std::vector<std::uint32_t> buf(RECV_BUFFER / 4);
	while (stop.wait_readable(fd, "netlink thread")) {
		struct sockaddr_nl from = {};
		alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct ucred))];
		struct iovec iov = {buf.data(), RECV_BUFFER};
		// Built anew for each datagram, because recvmsg overwrites the name and control lengths
		// with what it received.
		struct msghdr mh = {};
		mh.msg_name = &from;
		mh.msg_namelen = sizeof from;
		mh.msg_iov = &iov;
		mh.msg_iovlen = 1;
		mh.msg_control = control;
		mh.msg_controllen = sizeof control;
		ssize_t n = recvmsg(fd, &mh, MSG_DONTWAIT);
		if (n < 0) {
			// These three leave the socket usable: nothing to read after all, a signal, or
			// messages lost to a full receive buffer.
			if (errno != EAGAIN && errno != EINTR && errno != ENOBUFS)
				live::log(0, "netlink: %s", std::strerror(errno));
			continue;
		}
		if (mh.msg_flags & MSG_TRUNC) {
			live::log(1, "netlink: a request from port %u was too long; ignored",
			          from.nl_pid);
			continue;
		}
		bool admin = sent_by_admin(mh);
		live::log(2, "netlink: %zd bytes from port %u%s", n, from.nl_pid,
		          admin ? " (admin)" : "");
		// Runs on this thread, so requests are handled one at a time in arrival order, and
		// stop_serving() waits for the current one. A handler must therefore not call
		// stop_serving() or close(), which would join its own thread.
		dispatch_genl_request(
		    {reinterpret_cast<const std::uint8_t *>(buf.data()), static_cast<size_t>(n)},
		    from.nl_pid, admin, self);
	}
}

namespace live {

GenlSocket::GenlSocket() : impl_(std::make_unique<Impl>()) {}

GenlSocket::~GenlSocket()
{
	close();
}

bool GenlSocket::open(std::uint32_t portid, std::string &err)
{
	Impl &s = *impl_;
	if (s.nl) {
		err = "the netlink socket is already open";
		return false;
	}
	s.nl = mnl_socket_open2(DHCP_SNP_NETLINK_PROTOCOL, SOCK_CLOEXEC);
	if (!s.nl) {
		err = errno_text("netlink socket (NETLINK_USERSOCK)");
		return false;
	}
	if (mnl_socket_bind(s.nl, 0, portid) < 0) {
		err = errno == EADDRINUSE
		          ? "netlink port id " + std::to_string(portid) + " is taken" +
		                held_by(DHCP_SNP_NETLINK_PROTOCOL, portid)
		          : errno_text("netlink bind");
		// Only after the reason is built, since closing may change errno.
		mnl_socket_close(s.nl);
		s.nl = nullptr;
		return false;
	}
	s.fd = mnl_socket_get_fd(s.nl);
	int on = 1;
	// Without this option no credentials arrive with a datagram, and sent_by_admin() would deny
	// every sender.
	if (setsockopt(s.fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) < 0) {
		err = errno_text("SO_PASSCRED");
		close();
		return false;
	}
	s.portid = portid;
	// Comes last, so that a failed open never leaves a half-prepared socket registered.
	attach_genl_socket(this);
	return true;
}

bool GenlSocket::serve(std::string &err)
{
	Impl &s = *impl_;
	if (!s.nl) {
		err = "the netlink socket is not open";
		return false;
	}
	if (!s.stop.valid()) {
		err = errno_text("eventfd");
		return false;
	}
	// A second call before stop_serving() starts no other thread and still returns true.
	if (!s.thread.joinable())
		s.thread = std::thread([&s, this] { s.loop(*this); });
	return true;
}

void GenlSocket::stop_serving()
{
	Impl &s = *impl_;
	if (!s.thread.joinable())
		return;
	s.stop.notify();
	s.thread.join();
	// Drained after the join: earlier, it could swallow the wakeup before the loop had seen it.
	s.stop.drain(); // serving may start again
}

void GenlSocket::close()
{
	stop_serving();
	Impl &s = *impl_;
	if (!s.nl)
		return;
	attach_genl_socket(nullptr);
	mnl_socket_close(s.nl);
	s.nl = nullptr;
	s.fd = -1;
	s.portid = 0;
}

std::uint32_t GenlSocket::portid() const
{
	return impl_->portid;
}

int GenlSocket::send_to(std::uint32_t portid, std::span<const std::uint8_t> msg)
{
	struct sockaddr_nl to = {};
	to.nl_family = AF_NETLINK;
	to.nl_pid = portid;
	return impl_->send(to, msg);
}

int GenlSocket::send_group(unsigned group, std::span<const std::uint8_t> msg)
{
	// nl_groups is a 32-bit mask with group 1 in bit 0, so group 2 becomes 1u << 1 = 2. Group 0
	// would wrap the shift count.
	if (group < 1 || group > 32)
		return -EINVAL;
	struct sockaddr_nl to = {};
	to.nl_family = AF_NETLINK;
	to.nl_groups = 1u << (group - 1);
	int err = impl_->send(to, msg);
	// The kernel hands a group message to the members and then also to
	// port 0, which on NETLINK_USERSOCK nobody holds.
	return err == -ECONNREFUSED ? 0 : err;
}

bool sent_by_admin(const struct msghdr &mh)
{
	// Cut-off control data may lack the credentials, so it grants nothing.
	if (mh.msg_flags & MSG_CTRUNC)
		return false;
	// CMSG_NXTHDR takes a non-const header but only reads it.
	struct msghdr *m = const_cast<struct msghdr *>(&mh);
	for (struct cmsghdr *c = CMSG_FIRSTHDR(m); c; c = CMSG_NXTHDR(m, c)) {
		if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS ||
		    c->cmsg_len < CMSG_LEN(sizeof(struct ucred)))
			continue;
		struct ucred cred;
		std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
		// The first complete credentials record decides; later ones are not looked at.
		return cred.uid == 0;
	}
	return false;
}

} // namespace live
