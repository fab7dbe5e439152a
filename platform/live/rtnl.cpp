// rtnetlink: link messages parsed with libmnl, the first dump and the thread
// that follows RTM_NEWLINK and RTM_DELLINK.
#include "live/rtnl.h"

#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <thread>

#include "live/fd.h"
#include "live/log.h"

namespace {

// Upper bound on one datagram: dump_once() and loop() both read into a buffer of this size, so
// changing it changes both. It has to stay a multiple of 4, because loop() allocates it as 32-bit
// words.
constexpr size_t RECV_BUFFER = 64 * 1024;
// In bytes: 4 << 20 is 4194304, or 4 MiB.
constexpr int RECV_QUEUE = 4 << 20; // room for bursts of link changes
constexpr int DUMP_ATTEMPTS = 5;    // an interrupted dump is tried again
constexpr size_t MAX_ADDR = 32;     // longest hardware address of a device
constexpr size_t MAX_NAME = 15;     // longest device name

// Owns one libmnl socket and closes it on scope exit, so the early returns in dump_once() need no
// cleanup. Copying is deleted because two owners would close the same socket twice.
struct MnlSocket {
	struct mnl_socket *nl = nullptr;
	MnlSocket() = default;
	~MnlSocket()
	{
		if (nl)
			mnl_socket_close(nl);
	}
	MnlSocket(const MnlSocket &) = delete;
	MnlSocket &operator=(const MnlSocket &) = delete;
};

// Reads errno, so call it straight after the failing call, before anything else can overwrite the
// value.
std::string errno_text(const char *what)
{
	return std::string(what) + ": " + std::strerror(errno);
}

// A nested attribute's text (IFLA_INFO_KIND), without its terminating NUL.
std::string attr_text(const struct nlattr *attr)
{
	const char *p = static_cast<const char *>(mnl_attr_get_payload(attr));
	size_t n = mnl_attr_get_payload_len(attr);
	return std::string(p, strnlen(p, n));
}

// Call fn for every attribute in [p, end); false when one runs past end or
// fn refuses it. Fewer bytes than a header at the end are padding.
template <typename Fn>
bool walk_attrs(const char *p, const char *end, Fn fn)
{
	// The distance is compared as a signed number because the aligned step can carry p past end.
	// An attribute of length 5 in the last 5 bytes advances p by 8, leaving end - p at -3, which
	// ends the loop. An unsigned comparison would go on reading.
	while (end - p >= static_cast<std::ptrdiff_t>(sizeof(struct nlattr))) {
		const auto *attr = reinterpret_cast<const struct nlattr *>(p);
		// mnl_attr_ok() also refuses a length shorter than the header, so p moves forward on every
		// round and the loop ends.
		if (!mnl_attr_ok(attr, static_cast<int>(end - p)) || !fn(attr))
			return false;
		p += MNL_ALIGN(attr->nla_len);
	}
	return true;
}

// Leaves is_bridge untouched when the nest has no IFLA_INFO_KIND. Other nested attributes are
// skipped, and a malformed nest makes the whole message fail through parse_attr().
bool parse_linkinfo(const struct nlattr *info, live::LinkState &link)
{
	const char *start = static_cast<const char *>(mnl_attr_get_payload(info));
	return walk_attrs(start, start + mnl_attr_get_payload_len(info),
	                  [&link](const struct nlattr *attr) {
		                  if (mnl_attr_get_type(attr) == IFLA_INFO_KIND)
			                  link.is_bridge = attr_text(attr) == "bridge";
		                  return true;
	                  });
}

bool parse_attr(const struct nlattr *attr, live::LinkState &link)
{
	switch (mnl_attr_get_type(attr)) {
	case IFLA_IFNAME:
		// The length counts the terminating NUL, so a 15-character name has a payload of 16 and
		// passes while 17 is refused. mnl_attr_get_str() returns a bare pointer, so the NUL has to
		// be validated before the assignment.
		if (mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) < 0 ||
		    mnl_attr_get_payload_len(attr) > MAX_NAME + 1)
			return false;
		link.name = mnl_attr_get_str(attr);
		return true;
	case IFLA_ADDRESS: {
		size_t n = mnl_attr_get_payload_len(attr);
		// An empty address is accepted and leaves addr empty; 33 bytes or more reject the message.
		if (n > MAX_ADDR)
			return false;
		const auto *p = static_cast<const std::uint8_t *>(mnl_attr_get_payload(attr));
		link.addr.assign(p, p + n);
		return true;
	}
	case IFLA_MASTER:
		if (mnl_attr_validate(attr, MNL_TYPE_U32) < 0)
			return false;
		link.master = static_cast<int>(mnl_attr_get_u32(attr));
		return true;
	case IFLA_LINKINFO:
		return mnl_attr_validate(attr, MNL_TYPE_NESTED) >= 0 && parse_linkinfo(attr, link);
	// Unknown attributes are accepted, since returning false here would discard the whole link
	// message.
	default:
		return true;
	}
}

// Needs a 4-byte aligned message whose nlmsg_len bytes are all readable. parse_link_message()
// arranges that with a copy, while dump_cb() and handle() pass on messages that libmnl has already
// bounded. One refused attribute discards the message, so a caller does not see a half-filled
// link.
std::optional<live::LinkMessage> parse_aligned(const struct nlmsghdr *nlh)
{
	if (nlh->nlmsg_type != RTM_NEWLINK && nlh->nlmsg_type != RTM_DELLINK)
		return std::nullopt;
	// The fixed part is 16 bytes of netlink header plus 16 of ifinfomsg, so anything below 32 is
	// refused before ifi is read.
	if (nlh->nlmsg_len < mnl_nlmsg_size(sizeof(struct ifinfomsg)))
		return std::nullopt;
	const auto *ifi = static_cast<const struct ifinfomsg *>(mnl_nlmsg_get_payload(nlh));
	// The bridge layer reports port changes as AF_BRIDGE link messages; a
	// "deleted" one only means the port left its bridge.
	if (ifi->ifi_family == AF_BRIDGE || ifi->ifi_index <= 0)
		return std::nullopt;
	live::LinkMessage msg;
	msg.removed = nlh->nlmsg_type == RTM_DELLINK;
	msg.link.ifindex = ifi->ifi_index;
	msg.link.type = ifi->ifi_type;
	msg.link.up = (ifi->ifi_flags & IFF_UP) != 0;
	const char *start =
	    static_cast<const char *>(mnl_nlmsg_get_payload_offset(nlh, sizeof(struct ifinfomsg)));
	const char *end = reinterpret_cast<const char *>(nlh) + nlh->nlmsg_len;
	if (!walk_attrs(start, end,
	                [&msg](const struct nlattr *attr) { return parse_attr(attr, msg.link); }))
		return std::nullopt;
	// A removal can be acted on by its ifindex alone, so the name is required just for a new or
	// changed link.
	if (!msg.removed && msg.link.name.empty())
		return std::nullopt;
	return msg;
}

struct DumpState {
	std::vector<live::LinkState> *out;
	bool interrupted = false;
};

// Returns MNL_CB_OK even for messages it skips, so the dump is read through to its end marker, on
// which mnl_cb_run() returns MNL_CB_STOP.
int dump_cb(const struct nlmsghdr *nlh, void *data)
{
	auto *state = static_cast<DumpState *>(data);
	if (nlh->nlmsg_flags & NLM_F_DUMP_INTR)
		state->interrupted = true;
	auto msg = parse_aligned(nlh);
	if (msg && !msg->removed)
		state->out->push_back(std::move(msg->link));
	return MNL_CB_OK;
}

// One dump attempt: 1 done, 0 interrupted (try again), -1 failed.
int dump_once(std::vector<live::LinkState> &out, std::string &err)
{
	// Each attempt opens its own socket, so replies left over from an interrupted dump cannot mix
	// with those of the next one.
	MnlSocket sock;
	sock.nl = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
	if (!sock.nl) {
		err = errno_text("rtnetlink socket");
		return -1;
	}
	if (mnl_socket_bind(sock.nl, 0, MNL_SOCKET_AUTOPID) < 0) {
		err = errno_text("rtnetlink bind");
		return -1;
	}
	alignas(struct nlmsghdr) char req[MNL_SOCKET_BUFFER_SIZE];
	struct nlmsghdr *nlh = mnl_nlmsg_put_header(req);
	nlh->nlmsg_type = RTM_GETLINK;
	nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
	// mnl_cb_run() compares this number and the port id with each reply, so messages that answer
	// some other request are refused.
	std::uint32_t seq = static_cast<std::uint32_t>(time(nullptr));
	nlh->nlmsg_seq = seq;
	auto *ifi = static_cast<struct ifinfomsg *>(
	    mnl_nlmsg_put_extra_header(nlh, sizeof(struct ifinfomsg)));
	ifi->ifi_family = AF_UNSPEC;
	if (mnl_socket_sendto(sock.nl, nlh, nlh->nlmsg_len) < 0) {
		err = errno_text("rtnetlink dump request");
		return -1;
	}
	std::vector<char> buf(RECV_BUFFER);
	DumpState state{&out};
	unsigned portid = mnl_socket_get_portid(sock.nl);
	for (;;) {
		// One dump arrives in several datagrams. libmnl reports a datagram larger than the buffer
		// as an error, so a truncated one fails the dump instead of losing links silently.
		ssize_t n = mnl_socket_recvfrom(sock.nl, buf.data(), buf.size());
		if (n < 0) {
			if (errno == EINTR)
				continue;
			err = errno_text("rtnetlink dump");
			return -1;
		}
		int ret =
		    mnl_cb_run(buf.data(), static_cast<size_t>(n), seq, portid, dump_cb, &state);
		if (ret == MNL_CB_STOP)
			break;
		if (ret < 0) {
			// mnl_cb_run() itself may report a dump marked as interrupted, as -1 with EINTR. That
			// has to become 0, or dump_links() would give up instead of trying again.
			if (errno == EINTR)
				return 0;
			err = errno_text("rtnetlink dump");
			return -1;
		}
	}
	return state.interrupted ? 0 : 1;
}

} // namespace

namespace live {

// Takes bytes of any alignment and length. The header is copied out first because nlmsg_len cannot
// be read in place from unaligned memory, and that length is checked against the span before it
// sizes the copy. Bytes after the first message are ignored. A length of 45 aligns to 48 and gives
// 12 zeroed words.
std::optional<LinkMessage> parse_link_message(std::span<const std::uint8_t> bytes)
{
	struct nlmsghdr head;
	if (bytes.size() < sizeof head)
		return std::nullopt;
	std::memcpy(&head, bytes.data(), sizeof head);
	if (head.nlmsg_len < sizeof head || head.nlmsg_len > bytes.size())
		return std::nullopt;
	// An aligned, padded copy, so the attribute walk never reads past it.
	std::vector<std::uint32_t> copy((MNL_ALIGN(head.nlmsg_len) + 3) / 4, 0);
	std::memcpy(copy.data(), bytes.data(), head.nlmsg_len);
	return parse_aligned(reinterpret_cast<const struct nlmsghdr *>(copy.data()));
}

// On true, out holds one complete dump. On false it may hold part of one, so use it only after
// success. A hard failure ends the attempts at once; only an interrupted dump is repeated.
bool dump_links(std::vector<LinkState> &out, std::string &err)
{
	for (int attempt = 0; attempt < DUMP_ATTEMPTS; ++attempt) {
		// Links gathered by an interrupted attempt would otherwise appear twice.
		out.clear();
		int ret = dump_once(out, err);
		if (ret != 0)
			return ret > 0;
	}
	err = "rtnetlink dump: interrupted by link changes every time";
	return false;
}

// State shared by the caller's thread and the watcher thread. start() fills events and then
// launches the thread; stop() joins it before touching events again, so the socket pointer needs
// no lock. The sink is held by reference and must outlive the running thread.
struct RtnlWatcher::Impl {
	LinkSink &sink;
	MnlSocket events;
	Wakeup stop;
	std::thread thread;

	explicit Impl(LinkSink &s) : sink(s) {}
	void resync();
	void handle(const char *buf, size_t len);
	void loop();
};

void RtnlWatcher::Impl::resync()
{
	std::vector<LinkState> links;
	std::string err;
	if (!dump_links(links, err)) {
		// A failed dump leaves the sink with the links it already had, since reconciling with a
		// partial list could drop devices that still exist.
		live::log(0, "%s", err.c_str());
		return;
	}
	sink.reconcile(links);
}

void RtnlWatcher::Impl::handle(const char *buf, size_t len)
{
	const auto *nlh = reinterpret_cast<const struct nlmsghdr *>(buf);
	int remaining = static_cast<int>(len);
	while (mnl_nlmsg_ok(nlh, remaining)) {
		if (auto msg = parse_aligned(nlh))
			sink.apply(*msg);
		nlh = mnl_nlmsg_next(nlh, &remaining);
	}
	// Runs once per datagram, after all its messages have been applied, and also when none of them
	// was a usable link message.
	sink.reclaim();
}

void RtnlWatcher::Impl::loop()
{
	int fd = mnl_socket_get_fd(events.nl);
	// Allocated as 32-bit words so that the netlink headers in it are aligned for handle().
	std::vector<std::uint32_t> buf(RECV_BUFFER / 4);
	while (stop.wait_readable(fd, "rtnetlink thread")) {
		ssize_t n = recv(fd, buf.data(), RECV_BUFFER, MSG_DONTWAIT);
		if (n < 0) {
			// The kernel reports ENOBUFS when the receive queue overflowed. Which messages were
			// dropped is unknown, so only a full dump can bring the sink up to date.
			if (errno == ENOBUFS) {
				live::log(1,
				          "rtnetlink: link messages lost; dumping the links again");
				resync();
				sink.reclaim();
			} else if (errno != EAGAIN && errno != EINTR) {
				live::log(0, "rtnetlink: %s", std::strerror(errno));
			}
			continue;
		}
		handle(reinterpret_cast<const char *>(buf.data()), static_cast<size_t>(n));
	}
}

RtnlWatcher::RtnlWatcher(LinkSink &sink) : impl_(std::make_unique<Impl>(sink)) {}

RtnlWatcher::~RtnlWatcher()
{
	stop();
}

bool RtnlWatcher::start(std::string &err)
{
	Impl &s = *impl_;
	if (s.thread.joinable() || s.events.nl) {
		err = "the rtnetlink thread already runs";
		return false;
	}
	if (!s.stop.valid()) {
		err = errno_text("eventfd");
		return false;
	}
	s.events.nl = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
	if (!s.events.nl) {
		err = errno_text("rtnetlink socket");
		return false;
	}
	int fd = mnl_socket_get_fd(s.events.nl);
	int size = RECV_QUEUE;
	// The forced variant may exceed the system's limit but needs CAP_NET_ADMIN; without it the
	// plain option sets what the limit allows. Failure of both is tolerated, as a smaller queue
	// only makes overflow and a new dump more likely.
	if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
		setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
	// Subscribed before the dump, so that no change falls between the two.
	if (mnl_socket_bind(s.events.nl, RTMGRP_LINK, MNL_SOCKET_AUTOPID) < 0) {
		err = errno_text("rtnetlink bind");
		return false;
	}
	std::vector<LinkState> links;
	if (!dump_links(links, err))
		return false;
	// Done on the caller's thread before the watcher exists, so the two do not call the sink at
	// once. Changes that arrived during the dump wait in the socket's queue, so apply() may
	// receive a link that this list already contains.
	s.sink.reconcile(links);
	s.sink.reclaim();
	s.thread = std::thread([&s] { s.loop(); });
	return true;
}

// Does nothing when nothing was started, so the destructor can call it after an explicit stop. It
// must not be called from a sink method on the watcher thread, which would then join itself.
void RtnlWatcher::stop()
{
	Impl &s = *impl_;
	if (s.thread.joinable()) {
		s.stop.notify();
		// loop() still uses the socket's descriptor, so the join has to come before the close
		// below.
		s.thread.join();
		s.stop.drain();
	}
	if (s.events.nl) {
		mnl_socket_close(s.events.nl);
		s.events.nl = nullptr;
	}
}

} // namespace live
