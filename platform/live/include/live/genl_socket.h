// The daemon's netlink socket: the generic netlink family carried over
// NETLINK_USERSOCK (live/netlink_port.h says what clients see).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct msghdr;

namespace live {

class GenlSocket {
public:
	GenlSocket();
	~GenlSocket(); // stops serving and closes
	GenlSocket(const GenlSocket &) = delete;
	GenlSocket &operator=(const GenlSocket &) = delete;

	// Open the socket bound to portid (with SO_PASSCRED); from then on it is
	// the socket that netlink_broadcast and netlink_unicast send from.
	// False with a reason (the port id taken, no netlink).
	bool open(std::uint32_t portid, std::string &err);
	// Read requests on a thread of its own and hand each datagram to the
	// generic netlink dispatcher, with the sender's port id and rights.
	bool serve(std::string &err);
	void stop_serving();
	void close();

	std::uint32_t portid() const;
	// Send msg to the socket bound to portid without waiting: 0, or a
	// negative errno (-ECONNREFUSED: nobody there, -EAGAIN: full).
	int send_to(std::uint32_t portid, std::span<const std::uint8_t> msg);
	// Send msg to every socket that joined group (1 to 32): 0 or a negative
	// errno. Listeners that are full lose it.
	int send_group(unsigned group, std::span<const std::uint8_t> msg);

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

// Whether a received request was sent with administrator rights: the
// credentials that the kernel recorded when it was sent (SCM_CREDENTIALS,
// the uid as seen from the daemon's user namespace) carry uid 0. Nothing
// read about the sender later counts: by then it may have gained rights it
// did not have when it sent, and capabilities held in a user namespace of
// its own are none here.
bool sent_by_admin(const struct msghdr &mh);

// Defined with the kernel interface (netlink.cpp): make sock the socket of
// init_net.genl_sock (null: none), and run one request datagram through
// the dispatcher, answering through sock.
void attach_genl_socket(GenlSocket *sock);
void dispatch_genl_request(std::span<const std::uint8_t> bytes, std::uint32_t sender, bool admin,
                           GenlSocket &sock);

} // namespace live
