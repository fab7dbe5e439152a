// Listener and dump request of dhcp-snp-events.
#include "events_client.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include "dhcp_snp_uapi.h"
#include "drops.h"
#include "live/netlink_port.h"
#include "live/port_holder.h"
#include "message.h"
#include "output_format.h"
#include "readable_format.h"

namespace events {

namespace {

constexpr std::size_t kReceiveBuffer = 65536; // larger than any datagram the daemon sends

std::string os_error(int err)
{
	return std::strerror(err);
}

// One datagram, who sent it and the credentials the kernel attached to it
// (SO_PASSCRED): the sender's process and real user, which it cannot forge
// without privileges of its own.
struct Datagram {
	std::vector<std::uint8_t> bytes;
	std::uint32_t sender = 0;
	std::optional<ucred> creds;
};

// One datagram without blocking; nullopt with errno set when there is none
// or the receive failed.
std::optional<Datagram> receive(int fd)
{
	Datagram d;
	d.bytes.resize(kReceiveBuffer);
	sockaddr_nl from{};
	iovec iov{d.bytes.data(), d.bytes.size()};
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
	msghdr msg{};
	msg.msg_name = &from;
	msg.msg_namelen = sizeof from;
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	msg.msg_control = control;
	msg.msg_controllen = sizeof control;
	const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
	if (n < 0)
		return std::nullopt;
	d.bytes.resize(static_cast<std::size_t>(n));
	d.sender = from.nl_pid;
	for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
		if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
			ucred cred;
			std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
			d.creds = cred;
		}
	return d;
}

// Whose a datagram is: the daemon's (its port id, sent by root), another
// port's, or a process's that holds the daemon's port but is not root.
enum class Origin { daemon, other_port, not_root };

Origin origin_of(const Datagram &d, std::uint32_t daemon_port)
{
	if (d.sender != daemon_port)
		return Origin::other_port;
	return d.creds && d.creds->uid == 0 ? Origin::daemon : Origin::not_root;
}

// "pid P, uid U" of the kernel's credentials.
std::string creds_text(const Datagram &d)
{
	if (!d.creds)
		return "a sender without credentials";
	return "pid " + std::to_string(d.creds->pid) + ", uid " + std::to_string(d.creds->uid);
}

std::string squatter_text(std::uint32_t daemon_port, const std::string &who)
{
	return "dhcp-snp-events: the daemon's port " + std::to_string(daemon_port) +
	       " is held by " + who + ", not by root: that is not dhcp-snpd";
}

// Says once per sender why its messages are not printed.
class Ignored {
public:
	void report(const Datagram &d, Origin origin, std::uint32_t daemon_port, std::ostream &err)
	{
		if (!said_.insert(d.sender).second)
			return;
		if (origin == Origin::not_root)
			err << squatter_text(daemon_port, creds_text(d))
			    << "; its messages are ignored\n";
		else
			err << "dhcp-snp-events: ignoring messages from port " << d.sender << " ("
			    << creds_text(d) << "), not the daemon's port " << daemon_port << '\n';
	}

private:
	std::set<std::uint32_t> said_;
};

// Before talking to the daemon's port: "" when nobody holds it or root
// does; else why its answers would not be the daemon's.
std::string holder_problem(const Channel &c)
{
	const std::uint32_t daemon_port = c.peer;
	if (c.kernel)
		return {}; // port 0 is the kernel's own
	const std::optional<live::PortHolder> h =
	    live::netlink_port_holder(live::DHCP_SNP_NETLINK_PROTOCOL, daemon_port);
	if (!h || h->pid == 0 || h->uid == 0)
		return "";
	return squatter_text(daemon_port, live::describe(*h));
}

enum class Wait { readable, stopped, timeout, failed };

// Waits for fd or stop_fd. When both are ready, prefer_data decides: a dump
// reads its answer to the end, a listener stops at once (and drains).
Wait wait_readable(int fd, int stop_fd, int timeout_ms, bool prefer_data)
{
	pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
	const nfds_t n = stop_fd >= 0 ? 2 : 1;
	for (;;) {
		const int r = poll(fds, n, timeout_ms);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return Wait::failed;
		if (r == 0)
			return Wait::timeout;
		const bool data = fds[0].revents != 0;
		const bool stop = n == 2 && fds[1].revents != 0;
		if (data && (prefer_data || !stop))
			return Wait::readable;
		return Wait::stopped;
	}
}

// Each netlink message of a datagram in order; trailing bytes that do not
// form a message are handed over as one more piece, so nothing is hidden.
template <class F>
void for_each_message(std::span<const std::uint8_t> data, F &&f)
{
	int len = static_cast<int>(data.size());
	auto *nlh = reinterpret_cast<const nlmsghdr *>(data.data());
	while (mnl_nlmsg_ok(nlh, len)) {
		if (!f(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(nlh),
		                                     nlh->nlmsg_len)))
			return;
		nlh = mnl_nlmsg_next(nlh, &len);
	}
	if (len > 0)
		f(data.subspan(data.size() - static_cast<std::size_t>(len)));
}

// The error field of an NLMSG_ERROR message, when msg is one.
std::optional<int> error_of(std::span<const std::uint8_t> msg)
{
	nlmsghdr nlh;
	if (msg.size() < sizeof nlh + sizeof(int))
		return std::nullopt;
	std::memcpy(&nlh, msg.data(), sizeof nlh);
	if (nlh.nlmsg_type != NLMSG_ERROR)
		return std::nullopt;
	int error;
	std::memcpy(&error, msg.data() + NLMSG_HDRLEN, sizeof error);
	return error;
}

std::uint32_t seq_of(std::span<const std::uint8_t> msg)
{
	nlmsghdr nlh;
	std::memcpy(&nlh, msg.data(), sizeof nlh);
	return nlh.nlmsg_seq;
}

MnlSocket open_socket(int protocol, std::ostream &err)
{
	MnlSocket sock(mnl_socket_open(protocol));
	if (!sock) {
		err << "dhcp-snp-events: cannot open a netlink socket: " << os_error(errno) << '\n';
		return nullptr;
	}
	const int on = 1;
	if (setsockopt(mnl_socket_get_fd(sock.get()), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) <
	    0) {
		err << "dhcp-snp-events: cannot ask for the senders' credentials: "
		    << os_error(errno) << '\n';
		return nullptr;
	}
	if (mnl_socket_bind(sock.get(), 0, MNL_SOCKET_AUTOPID) < 0) {
		err << "dhcp-snp-events: cannot bind the netlink socket: " << os_error(errno)
		    << '\n';
		return nullptr;
	}
	return sock;
}

std::vector<std::uint8_t> dump_request(std::uint16_t family, std::uint32_t own_port,
                                       std::uint32_t seq)
{
	std::vector<std::uint8_t> buf(MNL_SOCKET_BUFFER_SIZE);
	nlmsghdr *nlh = mnl_nlmsg_put_header(buf.data());
	nlh->nlmsg_type = family;
	nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
	nlh->nlmsg_seq = seq;
	nlh->nlmsg_pid = own_port;
	auto *genl = static_cast<std::uint8_t *>(mnl_nlmsg_put_extra_header(nlh, 4));
	genl[0] = DHCP_SNP_CMD_DUMP;
	genl[1] = DHCP_SNP_GENL_VERSION;
	buf.resize(nlh->nlmsg_len);
	return buf;
}

// "HH:MM:SS" of the local clock.
std::string local_time()
{
	const std::time_t now = std::time(nullptr);
	std::tm tm{};
	localtime_r(&now, &tm);
	char buf[16];
	std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
	return buf;
}

void print(const Output &o, std::span<const std::uint8_t> msg)
{
	o.out << message_line(msg, o.format, o.bridge_of) << '\n';
}

// Prints every message of a datagram as the family's, and flushes.
void print_datagram(const Output &o, Datagram d, const Channel &c)
{
	as_family_datagram(d.bytes, c);
	for_each_message(d.bytes, [&](std::span<const std::uint8_t> msg) {
		print(o, msg);
		return true;
	});
	o.out.flush();
}

} // namespace

void MnlSocketCloser::operator()(mnl_socket *s) const
{
	mnl_socket_close(s);
}

std::string message_line(std::span<const std::uint8_t> msg, Format format,
                         const BridgeOf &bridge_of)
{
	if (const std::optional<nlformat::DropReport> r = nlformat::decode_drop_report(msg)) {
		switch (format) {
		case Format::json:
			return nlformat::drop_report_json(*r);
		case Format::text:
			return nlformat::drop_report_text(*r);
		case Format::readable:
			return local_time() + " " + nlformat::drop_report_readable(*r);
		}
	}
	switch (format) {
	case Format::json:
		return nlformat::format_netlink_json(msg);
	case Format::text:
		return nlformat::format_netlink_message(msg);
	case Format::readable:
		break;
	}
	std::string bridge;
	if (bridge_of) {
		const nlformat::Message d = nlformat::decode_message(msg);
		if (d.kind == nlformat::Message::Kind::client)
			bridge = bridge_of(
			    std::string(d.client.mac_str,
			                strnlen(d.client.mac_str, sizeof d.client.mac_str)),
			    d.cmd != DHCP_SNP_CMD_CLIENT_DEL);
	}
	return local_time() + " " + nlformat::format_netlink_readable(msg, bridge);
}

namespace {

// Sends the request made by make_request (given the socket's port id and
// the sequence number) from a fresh socket to the family's port on channel
// c, and hands every message of the answer to on_message until the
// acknowledgement or an error message for it (which on_message gets too).
// 0 when the acknowledgement came, 1 otherwise (said on err).
int exchange(const Channel &c, std::ostream &err, int stop_fd, int timeout_ms,
             const std::function<std::vector<std::uint8_t>(std::uint32_t port, std::uint32_t seq)>
                 &make_request,
             const std::function<void(std::span<const std::uint8_t>)> &on_message,
             std::string_view what)
{
	const std::uint32_t daemon_port = c.peer;
	if (const std::string problem = holder_problem(c); !problem.empty()) {
		err << problem << "; nothing asked\n";
		return 1;
	}
	const MnlSocket sock = open_socket(c.protocol, err);
	if (!sock)
		return 1;
	const int fd = mnl_socket_get_fd(sock.get());
	static std::atomic<std::uint32_t> next_seq{static_cast<std::uint32_t>(std::time(nullptr))};
	const std::uint32_t seq = next_seq++;
	const std::vector<std::uint8_t> req = make_request(mnl_socket_get_portid(sock.get()), seq);
	sockaddr_nl to{};
	to.nl_family = AF_NETLINK;
	to.nl_pid = daemon_port;
	if (sendto(fd, req.data(), req.size(), 0, reinterpret_cast<const sockaddr *>(&to),
	           sizeof to) < 0) {
		const int e = errno;
		err << "dhcp-snp-events: cannot send the " << what << " request to port "
		    << daemon_port << ": " << os_error(e)
		    << (e == ECONNREFUSED ? " (no socket has that port id: is dhcp-snpd running?)"
		                          : "")
		    << '\n';
		return 1;
	}
	Ignored ignored;
	for (;;) {
		switch (wait_readable(fd, stop_fd, timeout_ms, true)) {
		case Wait::readable:
			break;
		case Wait::stopped:
			return 1;
		case Wait::timeout:
			err << "dhcp-snp-events: no answer from port " << daemon_port << '\n';
			return 1;
		case Wait::failed:
			err << "dhcp-snp-events: poll: " << os_error(errno) << '\n';
			return 1;
		}
		std::optional<Datagram> d = receive(fd);
		if (!d) {
			if (errno == EAGAIN || errno == EINTR)
				continue;
			err << "dhcp-snp-events: receiving the " << what << ": " << os_error(errno)
			    << '\n';
			return 1;
		}
		if (const Origin origin = origin_of(*d, daemon_port); origin != Origin::daemon) {
			if (origin == Origin::not_root) {
				err << squatter_text(daemon_port, creds_text(*d))
				    << "; its answer is not taken\n";
				return 1;
			}
			ignored.report(*d, origin, daemon_port, err);
			continue;
		}
		as_family_datagram(d->bytes, c);
		std::optional<int> result;
		for_each_message(d->bytes, [&](std::span<const std::uint8_t> msg) {
			const std::optional<int> error = error_of(msg);
			if (error && seq_of(msg) != seq)
				return true; // an answer to an older request
			on_message(msg);
			result = error;
			return !error;
		});
		if (result)
			return *result == 0 ? 0 : 1;
	}
}

} // namespace

namespace {

int dump_exchange(const Channel &c, std::ostream &err, int stop_fd, int timeout_ms,
                  const std::function<void(std::span<const std::uint8_t>)> &on_message)
{
	return exchange(
	    c, err, stop_fd, timeout_ms,
	    [&](std::uint32_t port, std::uint32_t seq) {
		    return dump_request(c.family, port, seq);
	    },
	    on_message, "dump");
}

} // namespace

int dump(const Channel &c, const Output &o, int stop_fd, int timeout_ms)
{
	const int status =
	    dump_exchange(c, o.err, stop_fd, timeout_ms, [&](std::span<const std::uint8_t> msg) {
		    print(o, msg);
		    o.out.flush();
	    });
	o.out.flush();
	return status;
}

int dump_messages(const Channel &c, std::ostream &err, int timeout_ms,
                  const std::function<void(std::span<const std::uint8_t>)> &on_message)
{
	return dump_exchange(c, err, -1, timeout_ms, on_message);
}

std::optional<nlformat::DropCounters> read_drop_counters(const Channel &c, std::ostream &err,
                                                         int timeout_ms)
{
	std::optional<nlformat::DropCounters> counters;
	const int status = exchange(
	    c, err, -1, timeout_ms,
	    [&](std::uint32_t, std::uint32_t seq) {
		    return nlformat::drop_counters_request(c.family, seq);
	    },
	    [&](std::span<const std::uint8_t> msg) {
		    if (auto got = nlformat::decode_drop_counters(msg))
			    counters = std::move(got);
		    else if (const std::optional<int> e = error_of(msg); e && *e != 0)
			    err << "dhcp-snp-events: the counters request was refused: error " << *e
			        << '\n';
	    },
	    "counters");
	if (status != 0)
		return std::nullopt;
	if (!counters)
		err << "dhcp-snp-events: the answer carried no counters (a module without them?)\n";
	return counters;
}

int dump(std::uint32_t daemon_port, const Output &o, int stop_fd, int timeout_ms)
{
	return dump(daemon_channel(daemon_port), o, stop_fd, timeout_ms);
}

std::unique_ptr<Listener> Listener::open(int rcvbuf, std::ostream &err)
{
	return open(daemon_channel(live::DHCP_SNP_DAEMON_PORTID), rcvbuf, err);
}

std::unique_ptr<Listener> Listener::open(const Channel &c, int rcvbuf, std::ostream &err,
                                         Group which)
{
	unsigned int group = which == Group::drops ? c.drops_group : c.group;
	if (group == 0) {
		err << "dhcp-snp-events: the family has no drops group (a module without drop "
		       "reports?)\n";
		return nullptr;
	}
	MnlSocket sock = open_socket(c.protocol, err);
	if (!sock)
		return nullptr;
	if (mnl_socket_setsockopt(sock.get(), NETLINK_ADD_MEMBERSHIP, &group, sizeof group) < 0) {
		err << "dhcp-snp-events: cannot join group " << group << ": " << os_error(errno)
		    << (errno == EPERM ? " (joining needs root or CAP_NET_ADMIN)" : "") << '\n';
		return nullptr;
	}
	if (rcvbuf > 0 && setsockopt(mnl_socket_get_fd(sock.get()), SOL_SOCKET, SO_RCVBUF, &rcvbuf,
	                             sizeof rcvbuf) < 0) {
		err << "dhcp-snp-events: cannot set the receive buffer: " << os_error(errno)
		    << '\n';
		return nullptr;
	}
	return std::unique_ptr<Listener>(new Listener(std::move(sock), c, which));
}

std::uint32_t Listener::portid() const
{
	return mnl_socket_get_portid(sock_.get());
}

int Listener::run(std::uint32_t daemon_port, const Output &o, int stop_fd)
{
	channel_.peer = daemon_port;
	return run(o, stop_fd);
}

int Listener::run(const Output &o, int stop_fd)
{
	const std::uint32_t daemon_port = channel_.peer;
	const int fd = mnl_socket_get_fd(sock_.get());
	if (const std::string problem = holder_problem(channel_); !problem.empty())
		o.err << problem << "; its messages will be ignored\n";
	Ignored ignored;
	// Prints the datagram when it is the daemon's.
	auto take = [&](const Datagram &d) {
		if (const Origin origin = origin_of(d, daemon_port); origin != Origin::daemon)
			ignored.report(d, origin, daemon_port, o.err);
		else
			print_datagram(o, d, channel_);
	};
	for (;;) {
		switch (wait_readable(fd, stop_fd, -1, false)) {
		case Wait::readable:
			break;
		case Wait::stopped:
			// What the kernel queued before the stop is printed too.
			while (const std::optional<Datagram> d = receive(fd))
				take(*d);
			return 0;
		case Wait::timeout:
			continue;
		case Wait::failed:
			o.err << "dhcp-snp-events: poll: " << os_error(errno) << '\n';
			return 1;
		}
		const std::optional<Datagram> d = receive(fd);
		if (!d && errno == ENOBUFS && group_ == Group::drops) {
			// The counters keep what the lost reports told.
			o.err << "dhcp-snp-events: drop reports were lost (the receive queue was "
			         "full)\n";
			continue;
		}
		if (!d && errno == ENOBUFS) {
			o.err << "dhcp-snp-events: events were lost (the receive queue was full); "
			         "a dump of every binding and server follows\n";
			if (o.format == Format::readable)
				o.out << local_time()
				      << " events were lost (the receive queue was full): "
				         "a dump of every binding and server follows\n";
			if (dump(channel_, o, stop_fd) != 0)
				o.err << "dhcp-snp-events: the dump after the loss failed; "
				         "the events that follow may be incomplete\n";
			continue;
		}
		if (!d) {
			if (errno == EAGAIN || errno == EINTR)
				continue;
			o.err << "dhcp-snp-events: receiving events: " << os_error(errno) << '\n';
			return 1;
		}
		take(*d);
	}
}

} // namespace events
