// The netlink client of the daemon dhcp-snpd: a listener on the event group
// and the dump request, over NETLINK_USERSOCK sockets.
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

// Sends command 6 with the request and acknowledgement flags from a fresh
// socket to the family's port id on channel c and prints every reply from
// that port until the acknowledgement or an error message, which is printed
// too. Returns 0 when the acknowledgement came, 1 on an error message, no
// answer, a socket failure, or when stop_fd became readable first (stop_fd
// -1: none).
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

	// Prints every message received until stop_fd becomes readable; when
	// the kernel reports lost messages (ENOBUFS) it says so on err and
	// prints a dump, then goes on listening. 0 when stopped, 1 on a socket
	// failure.
	int run(const Output &o, int stop_fd);
	// The same, with a dump from dhcp-snpd at daemon_port after a loss.
	int run(std::uint32_t daemon_port, const Output &o, int stop_fd);

	std::uint32_t portid() const;

private:
	Listener(MnlSocket sock, const Channel &c) : sock_(std::move(sock)), channel_(c) {}
	MnlSocket sock_;
	Channel channel_;
};

} // namespace events
