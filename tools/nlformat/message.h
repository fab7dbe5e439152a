// One netlink message of the DHCP_SNP family, decoded: the one decoder that
// the runner, the event client, their text and JSON lines and the tests share.
#pragma once

#include <cstdint>
#include <span>

#include "dhcp_snp_uapi.h"

namespace nlformat {

struct Message {
	// What the message is: a client or server record of the family, an
	// acknowledgement (error 0), an error, or anything else.
	enum class Kind { client, server, ack, error, other } kind = Kind::other;
	// Netlink header; len is the header's own field, or the size of a
	// message too short for a header.
	std::uint32_t len = 0;
	std::uint16_t type = 0;
	std::uint16_t flags = 0;
	std::uint32_t seq = 0;
	std::uint32_t pid = 0;
	// Generic netlink header and first attribute, when the family sent it.
	std::uint8_t cmd = 0;
	std::uint8_t version = 0;
	std::uint16_t attr_type = 0;
	std::uint16_t attr_len = 0;
	// The first attribute's payload, bounded by its length and the message.
	std::span<const std::uint8_t> payload;
	int error = 0;                // NLMSG_ERROR: the error field
	dhcp_snp_client_msg client{}; // Kind::client
	dhcp_snp_server_rec server{}; // Kind::server
};

// Decodes one message (its bytes as received). A record is one attribute of
// type 1 or 2 whose length is exactly that of a client or a server record;
// other shapes of the family's type keep their headers and payload as
// Kind::other.
Message decode_message(std::span<const std::uint8_t> msg);

} // namespace nlformat
