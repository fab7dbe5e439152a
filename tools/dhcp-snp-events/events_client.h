// The netlink client of the daemon dhcp-snpd: a listener on the event group
// and the dump request, over NETLINK_USERSOCK sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>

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

// The line of one message in the given form.
std::string message_line(std::span<const std::uint8_t> msg, Format format,
                         const BridgeOf &bridge_of = {});

// How long a dump waits for the next reply before it gives up.
inline constexpr int kDumpTimeoutMs = 5000;

// Only the daemon's messages count: those from its port id whose
// kernel-attached credentials (SO_PASSCRED) say root sent them. Messages
// from other ports are ignored (said once per port on err); a process that
// holds the daemon's port without being root is named plainly on err.

// Sends command 6 with the request and acknowledgement flags from a fresh
// socket to the daemon's port id and prints every reply from the daemon
// until the acknowledgement or an error message, which is printed too.
// Returns 0 when the acknowledgement came, 1 on an error message, no answer,
// a socket failure, an answer from a holder of the port that is not root, or
// when stop_fd became readable first (stop_fd -1: none). When the port is
// held by a process of another user than root, says who and sends nothing.
int dump(std::uint32_t daemon_port, const Output &o, int stop_fd, int timeout_ms = kDumpTimeoutMs);

struct MnlSocketCloser {
	void operator()(mnl_socket *s) const;
};
using MnlSocket = std::unique_ptr<mnl_socket, MnlSocketCloser>;

// A socket that has joined the event group.
class Listener {
public:
	// Opens and joins; rcvbuf > 0 sets the receive buffer in bytes. Null
	// after a message on err when the socket cannot be set up.
	static std::unique_ptr<Listener> open(int rcvbuf, std::ostream &err);

	// Prints every message of the daemon received until stop_fd becomes
	// readable (first saying so when a process that is not root holds the
	// daemon's port); when
	// the kernel reports lost messages (ENOBUFS) it says so on err and
	// prints a dump from daemon_port, then goes on listening. 0 when
	// stopped, 1 on a socket failure.
	int run(std::uint32_t daemon_port, const Output &o, int stop_fd);

	std::uint32_t portid() const;

private:
	explicit Listener(MnlSocket sock) : sock_(std::move(sock)) {}
	MnlSocket sock_;
};

} // namespace events
