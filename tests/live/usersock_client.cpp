// The tests' netlink client, on plain sockets.
#include "usersock_client.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace livetest {

// Sends and receives netlink messages over raw NETLINK_USERSOCK sockets, addressed by port id. An
// object keeps one socket from constructor to destructor; a failed open or bind leaves fd_ at -1,
// so ok() has to be asked before the rest is used. next() hands out one message a call and parks
// the others of the same datagram in pending_. request_once shares none of that state: it opens,
// uses and closes its own socket and works in the caller's buffers. genl_request lays out bytes
// without touching a socket.
UsersockClient::UsersockClient(std::uint32_t groups, int rcvbuf)
{
	fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
	if (fd_ < 0)
		return;
	if (rcvbuf > 0)
		setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
	struct sockaddr_nl addr = {};
	addr.nl_family = AF_NETLINK;
	addr.nl_groups = groups;
	socklen_t len = sizeof addr;
	// nl_pid is still 0 here, which lets the kernel pick the port id; getsockname then writes the
	// chosen one into addr, where portid_ is read from.
	if (bind(fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0 ||
	    getsockname(fd_, reinterpret_cast<struct sockaddr *>(&addr), &len) < 0) {
		close(fd_);
		fd_ = -1;
		return;
	}
	portid_ = addr.nl_pid;
}

UsersockClient::~UsersockClient()
{
	if (fd_ >= 0)
		close(fd_);
}

int UsersockClient::send_to(std::uint32_t portid, std::span<const std::uint8_t> msg)
{
	struct sockaddr_nl to = {};
	to.nl_family = AF_NETLINK;
	to.nl_pid = portid;
	ssize_t n = sendto(fd_, msg.data(), msg.size(), 0, reinterpret_cast<struct sockaddr *>(&to),
	                   sizeof to);
	return n < 0 ? -errno : 0;
}

std::optional<Bytes> UsersockClient::next(std::chrono::milliseconds deadline, bool *lost,
                                          std::uint32_t *from)
{
	// While messages of an earlier datagram are left, the socket is not touched and deadline plays
	// no part.
	if (pending_.empty()) {
		struct pollfd pfd = {fd_, POLLIN, 0};
		if (poll(&pfd, 1, static_cast<int>(deadline.count())) <= 0)
			return std::nullopt;
		alignas(struct nlmsghdr) std::uint8_t buf[65536];
		struct sockaddr_nl src = {};
		socklen_t srclen = sizeof src;
		ssize_t n = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT,
		                     reinterpret_cast<struct sockaddr *>(&src), &srclen);
		if (n < 0) {
			if (errno != ENOBUFS)
				return std::nullopt;
			// Messages were lost; what follows is still there.
			if (lost)
				*lost = true;
			return next(deadline, lost, from);
		}
		if (from)
			*from = src.nl_pid;
		size_t off = 0;
		while (static_cast<size_t>(n) - off >= sizeof(struct nlmsghdr)) {
			struct nlmsghdr nlh;
			std::memcpy(&nlh, buf + off, sizeof nlh);
			// A length below the header's own size or beyond the received bytes ends the split;
			// whole messages queued before it are kept.
			if (nlh.nlmsg_len < sizeof nlh ||
			    nlh.nlmsg_len > static_cast<size_t>(n) - off)
				break;
			pending_.emplace_back(buf + off, buf + off + nlh.nlmsg_len);
			off += NLMSG_ALIGN(nlh.nlmsg_len);
		}
		if (pending_.empty())
			return std::nullopt;
	}
	Bytes msg = std::move(pending_.front());
	pending_.erase(pending_.begin());
	return msg;
}

Bytes genl_request(std::uint16_t family, std::uint8_t cmd, std::uint16_t flags, std::uint32_t seq,
                   std::span<const std::uint8_t> attr)
{
	// The padding counts towards the message but not the attribute: 5 bytes of attr give 4 + 5 =
	// 9, rounded up to 12, so msg is 16 + 4 + 12 = 32 bytes while the attribute's length field
	// says 9.
	size_t attr_len = attr.empty() ? 0 : NLA_ALIGN(NLA_HDRLEN + attr.size());
	Bytes msg(NLMSG_HDRLEN + GENL_HDRLEN + attr_len, 0);
	struct nlmsghdr nlh = {};
	nlh.nlmsg_len = static_cast<std::uint32_t>(msg.size());
	nlh.nlmsg_type = family;
	nlh.nlmsg_flags = flags;
	nlh.nlmsg_seq = seq;
	std::memcpy(msg.data(), &nlh, sizeof nlh);
	struct genlmsghdr gh = {cmd, 1, 0};
	std::memcpy(msg.data() + NLMSG_HDRLEN, &gh, sizeof gh);
	if (!attr.empty()) {
		struct nlattr nla = {static_cast<std::uint16_t>(NLA_HDRLEN + attr.size()), 1};
		std::memcpy(msg.data() + NLMSG_HDRLEN + GENL_HDRLEN, &nla, sizeof nla);
		std::memcpy(msg.data() + NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN, attr.data(),
		            attr.size());
	}
	return msg;
}

ssize_t request_once(std::uint32_t portid, const void *msg, size_t len, void *reply, size_t cap,
                     int deadline_ms, AfterSend after_send, void *arg)
{
	int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK);
	if (fd < 0)
		return -errno;
	struct sockaddr_nl addr = {};
	addr.nl_family = AF_NETLINK;
	ssize_t result = 0;
	if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0) {
		// errno is saved at once, since close() below may overwrite it.
		result = -errno;
	} else {
		// The address used for bind becomes the destination; it could not carry portid earlier, or
		// bind would have claimed the peer's id.
		addr.nl_pid = portid;
		if (sendto(fd, msg, len, 0, reinterpret_cast<struct sockaddr *>(&addr),
		           sizeof addr) < 0) {
			result = -errno;
		} else if (after_send && !after_send(arg)) {
			result = -ECANCELED;
		} else {
			struct pollfd pfd = {fd, POLLIN, 0};
			// A poll error is reported as a timeout too.
			if (poll(&pfd, 1, deadline_ms) <= 0)
				result = -ETIMEDOUT;
			else if ((result = recv(fd, reply, cap, 0)) < 0)
				result = -errno;
		}
	}
	close(fd);
	return result;
}

} // namespace livetest
