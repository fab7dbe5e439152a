// The netlink client of the DHCP_SNP family: a listener on the event group
// and the dump request, over the daemon's NETLINK_USERSOCK sockets or the
// kernel module's generic netlink family.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "drops.h"
#include "genl_transport.h"

struct mnl_socket;

namespace events {

// readable: words and a local time stamp (the default); text: the runner's
// recv line (--raw); json: one object a line (--json).
enum class Format { readable, text, json };

// The bridge of a client's binding, by its MAC text; "" when unknown.
// bound is false for a deleted binding, which the table no longer shows.
using BridgeOf = std::function<std::string(const std::string &mac, bool bound)>;

// Where the lines go: one line per message on out, conditions on err; the
// readable lines name a client's bridge through bridge_of when it is set.
struct Output {
	std::ostream &out;
	std::ostream &err;
	Format format = Format::readable;
	BridgeOf bridge_of = {};
};

// The line of one message in the given form: an event, a dump reply, an
// acknowledgement or error, or a drop report.
std::string message_line(std::span<const std::uint8_t> msg, Format format,
                         const BridgeOf &bridge_of = {});

// How long a dump waits for the next reply before it gives up.
inline constexpr int kDumpTimeoutMs = 5000;

// Only the daemon's messages count: those from its port id whose
// kernel-attached credentials (SO_PASSCRED) say root sent them. Messages
// from other ports are ignored (said once per port on err); a process that
// holds the daemon's port without being root is named plainly on err.

// Sends command 6 with the request and acknowledgement flags from a fresh
// socket to the family's port id on channel c (the daemon's, or the kernel
// module's) and prints every reply from it until the acknowledgement or an
// error message, which is printed too.
// Returns 0 when the acknowledgement came, 1 on an error message, no answer,
// a socket failure, an answer from a holder of the port that is not root, or
// when stop_fd became readable first (stop_fd -1: none). When the port is
// held by a process of another user than root, says who and sends nothing.
int dump(const Channel &c, const Output &o, int stop_fd, int timeout_ms = kDumpTimeoutMs);
// The same with dhcp-snpd at daemon_port.
int dump(std::uint32_t daemon_port, const Output &o, int stop_fd, int timeout_ms = kDumpTimeoutMs);
// The same exchange with each reply handed to on_message instead of
// printed, the acknowledgement or error message last; for the programs that
// keep the bindings (dhcp-snp-ctl status, dhcp-snp-web). Its lines on err
// are the dump's own.
int dump_messages(const Channel &c, std::ostream &err, int timeout_ms,
                  const std::function<void(std::span<const std::uint8_t>)> &on_message);

// The drop counters of the family on channel c (the daemon's or the kernel
// module's): command DHCP_SNP_CMD_DROP_COUNTERS, which every user may send,
// from a fresh socket; the answer is taken only from the family's port (and,
// for the daemon, from root), as for the dump. nullopt after a line on err
// when there is no answer within timeout_ms, it is an error, or it carries
// no counters. For dhcp-snp-ctl status and dhcp-snp-web: drops per port and
// reason, reports sent / held back / lost, events lost.
std::optional<nlformat::DropCounters> read_drop_counters(const Channel &c, std::ostream &err,
                                                         int timeout_ms = kDumpTimeoutMs);

// Which of the family's groups a listener joins: the events, or the drop
// reports (decode each with nlformat::decode_drop_report, drops.h).
enum class Group { events, drops };

struct MnlSocketCloser {
	void operator()(mnl_socket *s) const;
};
using MnlSocket = std::unique_ptr<mnl_socket, MnlSocketCloser>;

// A socket that has joined the event group or the drops group.
class Listener {
public:
	// Opens and joins the events (or drops) group of channel c; rcvbuf > 0
	// sets the receive buffer in bytes. Null after a message on err when the
	// socket cannot be set up.
	static std::unique_ptr<Listener> open(const Channel &c, int rcvbuf, std::ostream &err,
	                                      Group which = Group::events);
	// The same on dhcp-snpd's channel.
	static std::unique_ptr<Listener> open(int rcvbuf, std::ostream &err);

	// Prints every message of the daemon received until stop_fd becomes
	// readable (first saying so when a process that is not root holds the
	// daemon's port); when
	// the kernel reports lost messages (ENOBUFS) it says so on err and
	// prints a dump, then goes on listening. 0 when stopped, 1 on a socket
	// failure.
	int run(const Output &o, int stop_fd);
	// The same with dhcp-snpd at daemon_port.
	int run(std::uint32_t daemon_port, const Output &o, int stop_fd);

	std::uint32_t portid() const;

private:
	Listener(MnlSocket sock, const Channel &c, Group g)
	    : sock_(std::move(sock)), channel_(c), group_(g)
	{
	}
	MnlSocket sock_;
	Channel channel_;
	Group group_;
};

} // namespace events
