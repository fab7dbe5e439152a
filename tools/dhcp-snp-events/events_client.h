// The netlink client of the DHCP_SNP family: a listener on the event group
// and the dump request, over the daemon's NETLINK_USERSOCK sockets or the
// kernel module's generic netlink family.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "genl_transport.h"

struct mnl_socket;

namespace events {

enum class Format { text, json };

// Where the lines go: one line per message on out, conditions on err.
struct Output {
	std::ostream &out;
	std::ostream &err;
	Format format = Format::text;
};

// The text or JSON line of one message.
std::string message_line(std::span<const std::uint8_t> msg, Format format);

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

struct MnlSocketCloser {
	void operator()(mnl_socket *s) const;
};
using MnlSocket = std::unique_ptr<mnl_socket, MnlSocketCloser>;

// A socket that has joined the event group.
class Listener {
public:
	// Opens and joins the events group of channel c; rcvbuf > 0 sets the
	// receive buffer in bytes. Null after a message on err when the socket
	// cannot be set up.
	static std::unique_ptr<Listener> open(const Channel &c, int rcvbuf, std::ostream &err);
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
	Listener(MnlSocket sock, const Channel &c) : sock_(std::move(sock)), channel_(c) {}
	MnlSocket sock_;
	Channel channel_;
};

} // namespace events
