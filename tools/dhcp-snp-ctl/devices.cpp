// The network devices of this namespace, from rtnetlink's link dump.
#include "devices.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ctl {

namespace {

// The file descriptor, closed on every way out.
struct Socket {
	int fd;
	~Socket()
	{
		if (fd >= 0)
			close(fd);
	}
};

// The payload length may count a terminating NUL, so the view stops at the first one, or at the
// payload's end if there is none. It points into the receive buffer and must be copied before the
// next recv().
std::string_view attr_text(const rtattr *a)
{
	const auto *p = static_cast<const char *>(RTA_DATA(a));
	const auto n = static_cast<std::size_t>(RTA_PAYLOAD(a));
	return {p, strnlen(p, n)};
}

// One RTM_NEWLINK message: its name and whether its link kind is bridge.
void add_link(const nlmsghdr *h, Devices &d)
{
	const auto *ifi = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
	int len = static_cast<int>(IFLA_PAYLOAD(h));
	std::string name;
	bool bridge = false;
	for (const rtattr *a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
		if (a->rta_type == IFLA_IFNAME) {
			name = attr_text(a);
		} else if (a->rta_type == IFLA_LINKINFO) {
			// The payload of IFLA_LINKINFO is itself a run of attributes. It needs its own
			// remaining length, because RTA_NEXT lowers the one it is given and the outer walk
			// still needs len.
			int info_len = static_cast<int>(RTA_PAYLOAD(a));
			for (const auto *i = static_cast<const rtattr *>(RTA_DATA(a));
			     RTA_OK(i, info_len); i = RTA_NEXT(i, info_len))
				if (i->rta_type == IFLA_INFO_KIND && attr_text(i) == "bridge")
					bridge = true;
		}
	}
	// A link without a kind, such as a plain Ethernet port, counts among the others; a message
	// without a name is dropped.
	if (!name.empty())
		(bridge ? d.bridges : d.others).push_back(name);
}

} // namespace

std::string Devices::bridge_problem(std::string_view name) const
{
	if (std::find(bridges.begin(), bridges.end(), name) != bridges.end())
		return "";
	if (std::find(others.begin(), others.end(), name) != others.end())
		return std::string(name) + " is not a bridge";
	std::string known;
	for (const std::string &b : bridges)
		known += (known.empty() ? "" : ", ") + b;
	return "there is no device " + std::string(name) + " here (" +
	       (known.empty() ? std::string("no bridge at all") : "the bridges are " + known) + ")";
}

// Sends one dump request and gathers links until the kernel marks the end. A failure on the way
// discards what was gathered, so the caller never takes a partial list for the whole.
std::optional<Devices> read_devices(std::string &err)
{
	const Socket s{socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
	if (s.fd < 0) {
		err = std::string("rtnetlink: ") + std::strerror(errno);
		return std::nullopt;
	}
	struct {
		nlmsghdr h;
		ifinfomsg i;
	} req{};
	req.h.nlmsg_len = sizeof req;
	req.h.nlmsg_type = RTM_GETLINK;
	req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
	req.h.nlmsg_seq = 1;
	req.i.ifi_family = AF_UNSPEC;
	if (send(s.fd, &req, sizeof req, 0) < 0) {
		err = std::string("rtnetlink: ") + std::strerror(errno);
		return std::nullopt;
	}
	Devices d;
	// Aligned because the messages are read in place through nlmsghdr pointers.
	alignas(nlmsghdr) char buf[32768];
	// A dump may span several datagrams and each recv() takes one, so running out of messages in
	// the buffer only means reading again; NLMSG_DONE ends the loop with success.
	for (;;) {
		const ssize_t n = recv(s.fd, buf, sizeof buf, 0);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			err = std::string("rtnetlink: ") +
			      (n < 0 ? std::strerror(errno) : "no answer");
			return std::nullopt;
		}
		auto left = static_cast<unsigned>(n);
		for (auto *h = reinterpret_cast<const nlmsghdr *>(buf); NLMSG_OK(h, left);
		     h = NLMSG_NEXT(h, left)) {
			if (h->nlmsg_type == NLMSG_DONE)
				return d;
			if (h->nlmsg_type == NLMSG_ERROR) {
				const auto *e = static_cast<const nlmsgerr *>(NLMSG_DATA(h));
				// The kernel sends a negated errno: -13 becomes strerror(13).
				err = std::string("rtnetlink: ") + std::strerror(-e->error);
				return std::nullopt;
			}
			if (h->nlmsg_type == RTM_NEWLINK)
				add_link(h, d);
		}
	}
}

} // namespace ctl
