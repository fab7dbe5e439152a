// Text forms of the DHCP_SNP family's netlink messages, shared by the scenario
// runner's recv lines and the netlink client dhcp-snp-events, and quoted bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nlformat {

// One line (without newline) for a message taken from a netlink socket:
// a client or server record of the DHCP_SNP family, an acknowledgement or
// error, or else its length, type and bytes in hex.
std::string format_netlink_message(std::span<const std::uint8_t> msg);

// The same message as one JSON object (without newline). Every object has a
// "kind": "client", "server", "ack", "error" or "other". Records carry the
// header fields, the event name of their command and the record's fields;
// "other" carries "len", "type" and "hex". Texts are valid UTF-8 whatever
// the bytes (json_string); a client's text that the module holds as having
// no value ("NULL") is null.
std::string format_netlink_json(std::span<const std::uint8_t> msg);

// bytes in double quotes, with \n \t \\ \" and \xHH for every other byte
// outside printable ASCII.
std::string quote_bytes(std::string_view bytes);

} // namespace nlformat

// The runner's commands name these unqualified, inside its own namespace.
namespace runner {
using nlformat::format_netlink_message;
using nlformat::quote_bytes;
} // namespace runner
