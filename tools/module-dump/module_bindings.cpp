// The module's dump of its dynamic bindings, joined with the listings.
#include "module_bindings.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "dhcp_snp_uapi.h"
#include "message.h"
#include "table_rows.h"

namespace modstate {

namespace {

constexpr int kAttempts = 3; // reads of the dump and the listing until both agree

struct SocketCloser {
	void operator()(mnl_socket *s) const { mnl_socket_close(s); }
};
using Socket = std::unique_ptr<mnl_socket, SocketCloser>;

template <std::size_t N>
std::string text(const char (&field)[N])
{
	return std::string(field, strnlen(field, N));
}

ctlfiles::Binding binding_of(const dhcp_snp_client_msg &c)
{
	ctlfiles::Binding b;
	b.mac = text(c.mac_str);
	b.ip = text(c.ip_str);
	b.renew = static_cast<long>(c.renew_time);
	b.host = text(c.host_name);
	b.uid = text(c.uid);
	b.vendor = text(c.vender_id);
	b.dynamic = true;
	return b;
}

std::string os_error(const char *what)
{
	return std::string(what) + ": " + std::strerror(errno);
}

// The datagram's sender port and, when the kernel attached them, the
// sending process's user.
struct Sender {
	std::uint32_t port = 0;
	bool root = false;
};

ssize_t receive(int fd, std::vector<std::uint8_t> &buf, Sender &from)
{
	sockaddr_nl addr{};
	iovec iov{buf.data(), buf.size()};
	alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
	msghdr msg{};
	msg.msg_name = &addr;
	msg.msg_namelen = sizeof addr;
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	msg.msg_control = control;
	msg.msg_controllen = sizeof control;
	const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
	from = {addr.nl_pid, false};
	for (cmsghdr *c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c))
		if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
			ucred cred;
			std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
			from.root = cred.uid == 0;
		}
	return n;
}

} // namespace

events::Channel module_channel(std::uint32_t daemon_port)
{
	return events::kernel_channel().value_or(events::daemon_channel(daemon_port));
}

std::optional<std::vector<ctlfiles::Binding>> dump_bindings(const events::Channel &c,
                                                            int timeout_ms, std::string &err)
{
	const Socket sock(mnl_socket_open(c.protocol));
	const int on = 1;
	if (!sock ||
	    setsockopt(mnl_socket_get_fd(sock.get()), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) <
	        0 ||
	    mnl_socket_bind(sock.get(), 0, MNL_SOCKET_AUTOPID) < 0) {
		err = os_error("netlink socket");
		return std::nullopt;
	}
	const int fd = mnl_socket_get_fd(sock.get());
	const std::uint32_t seq =
	    static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
	std::vector<std::uint8_t> buf(MNL_SOCKET_BUFFER_SIZE);
	nlmsghdr *req = mnl_nlmsg_put_header(buf.data());
	req->nlmsg_type = c.family;
	req->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
	req->nlmsg_seq = seq;
	auto *genl = static_cast<std::uint8_t *>(mnl_nlmsg_put_extra_header(req, 4));
	genl[0] = DHCP_SNP_CMD_DUMP;
	genl[1] = DHCP_SNP_GENL_VERSION;
	sockaddr_nl to{};
	to.nl_family = AF_NETLINK;
	to.nl_pid = c.peer;
	if (sendto(fd, req, req->nlmsg_len, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) <
	    0) {
		err = os_error("the dump request");
		return std::nullopt;
	}
	buf.resize(65536);
	std::vector<ctlfiles::Binding> out;
	const auto deadline =
	    std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	for (;;) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		    deadline - std::chrono::steady_clock::now());
		pollfd p{fd, POLLIN, 0};
		const int r = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0) {
			err = r == 0 ? "no answer to the dump within " +
			                   std::to_string(timeout_ms) + " ms"
			             : os_error("poll");
			return std::nullopt;
		}
		Sender from;
		const ssize_t n = receive(fd, buf, from);
		if (n < 0) {
			if (errno == EAGAIN || errno == EINTR)
				continue;
			err = os_error("receiving the dump");
			return std::nullopt;
		}
		// The kernel answers from port 0; the daemon from its port, as root.
		if (from.port != c.peer || (!c.kernel && !from.root))
			continue;
		std::vector<std::uint8_t> datagram(buf.begin(), buf.begin() + n);
		events::as_family_datagram(datagram, c);
		int len = static_cast<int>(datagram.size());
		for (auto *nlh = reinterpret_cast<const nlmsghdr *>(datagram.data());
		     mnl_nlmsg_ok(nlh, len); nlh = mnl_nlmsg_next(nlh, &len)) {
			const nlformat::Message m = nlformat::decode_message(
			    {reinterpret_cast<const std::uint8_t *>(nlh), nlh->nlmsg_len});
			if (m.kind == nlformat::Message::Kind::client)
				out.push_back(binding_of(m.client));
			else if ((m.kind == nlformat::Message::Kind::ack ||
			          m.kind == nlformat::Message::Kind::error) &&
			         m.seq == seq) {
				if (m.error == 0)
					return out;
				err =
				    std::string("the dump was refused: ") + std::strerror(-m.error);
				return std::nullopt;
			}
		}
	}
}

void read_bindings(const std::string &dir, const events::Channel &c, ctlfiles::Snapshot &s)
{
	const std::string table = dir + "/" + ctlfiles::kTable;
	std::string why;
	std::optional<std::vector<ctlfiles::Binding>> dynamic;
	for (int attempt = 0; attempt < kAttempts; attempt++) {
		std::string err;
		const auto listing = ctlfiles::read_file(table, err);
		dynamic = dump_bindings(c, kDumpTimeoutMs, err);
		if (!dynamic) {
			s.bindings.clear();
			s.problems.push_back(std::string("the module's dump: ") + err);
			return;
		}
		if (!listing) {
			why = ctlfiles::kTable + std::string(": ") + err;
			break;
		}
		if (auto rows = ctlfiles::match_table_rows(*listing, *dynamic, s.statics, why)) {
			s.bindings = std::move(*rows);
			return;
		}
	}
	// The bindings still, as the dump and the static file give them.
	s.bindings = *dynamic;
	for (const ctlfiles::StaticBinding &st : s.statics) {
		ctlfiles::Binding b;
		b.mac = st.mac;
		b.ip = st.ip;
		b.bridge = b.host = b.uid = b.vendor = "NULL";
		b.dynamic = false;
		s.bindings.push_back(b);
	}
	s.problems.push_back(std::string(ctlfiles::kTable) + ": no bridges shown (" + why + ")");
}

} // namespace modstate
