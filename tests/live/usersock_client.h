// A client of the daemon's netlink socket for the tests: a NETLINK_USERSOCK
// socket of the test's own, and the bytes of generic netlink requests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace livetest {

using Bytes = std::vector<std::uint8_t>;

class UsersockClient {
public:
	// Bound to a port id of the kernel's choosing, joined to the groups in
	// the mask (bit n-1: group n); rcvbuf bytes of receive buffer (0: default).
	explicit UsersockClient(std::uint32_t groups = 0, int rcvbuf = 0);
	~UsersockClient();
	UsersockClient(const UsersockClient &) = delete;
	UsersockClient &operator=(const UsersockClient &) = delete;

	bool ok() const { return fd_ >= 0; }
	std::uint32_t portid() const { return portid_; }
	// 0 or a negative errno.
	int send_to(std::uint32_t portid, std::span<const std::uint8_t> msg);
	// The next netlink message, waiting at most deadline; nothing when none
	// came. *lost is set when the kernel reported lost messages (ENOBUFS);
	// *from gets the sender's port id.
	std::optional<Bytes> next(std::chrono::milliseconds deadline, bool *lost = nullptr,
	                          std::uint32_t *from = nullptr);

private:
	int fd_ = -1;
	std::uint32_t portid_ = 0;
	std::vector<Bytes> pending_; // the rest of a datagram that held several
};

// A generic netlink request: header (type family, flags, seq), generic
// header (cmd, version 1) and, when given, one attribute of type 1.
Bytes genl_request(std::uint16_t family, std::uint8_t cmd, std::uint16_t flags, std::uint32_t seq,
                   std::span<const std::uint8_t> attr = {});

// For a forked child, which must not allocate: open a socket, send msg to
// portid, run after_send when given (false from it: -ECANCELED), and wait
// (at most deadline_ms) for one datagram into reply. The bytes received, or
// a negative errno.
using AfterSend = bool (*)(void *arg);
ssize_t request_once(std::uint32_t portid, const void *msg, size_t len, void *reply, size_t cap,
                     int deadline_ms, AfterSend after_send = nullptr, void *arg = nullptr);

} // namespace livetest
