// Readable lines of the DHCP_SNP family's messages.
#include "readable_format.h"

#include <arpa/inet.h>

#include <cstring>
#include <string_view>

#include "message.h"
#include "output_format.h"

namespace nlformat {

namespace {

// Renders one message as a line for people: format_netlink_readable decodes it and leaves records
// to client_line or server_line, giving other kinds a fixed wording. Both line builders open with
// the padded words from what and add optional parts through field, which drops missing values and
// has word quote those that would blur the line.
template <std::size_t N>
std::string text(const char (&field)[N])
{
	return std::string(field, strnlen(field, N));
}

// A text as it is when it is printable and has no blank, else quoted.
std::string word(const std::string &t)
{
	for (char ch : t) {
		// Unsigned, so that bytes from 0x80 fall under the upper bound and not the lower.
		const auto c = static_cast<unsigned char>(ch);
		if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\\')
			return quote_bytes(t);
	}
	return t;
}

// "  NAME VALUE" when the value says something; the module stores "NULL"
// for texts that a client did not send.
std::string field(std::string_view name, const std::string &value)
{
	if (value.empty() || value == "NULL")
		return "";
	// Quoting keeps a value with a blank in one piece: my pc is shown as "my pc".
	return "  " + std::string(name) + " " + word(value);
}

// The event's words, padded so that the addresses line up.
std::string what(std::string_view kind, std::uint8_t cmd)
{
	std::string out(kind);
	switch (cmd) {
	case DHCP_SNP_CMD_CLIENT_ADD:
		out += " added";
		break;
	case DHCP_SNP_CMD_CLIENT_UPDATE:
		out += " changed";
		break;
	case DHCP_SNP_CMD_CLIENT_DEL:
		out += " deleted";
		break;
	case DHCP_SNP_CMD_SERVER_OFFER:
		out += " offer";
		break;
	case DHCP_SNP_CMD_SERVER_ACK:
		out += " ack";
		break;
	case DHCP_SNP_CMD_DUMP:
		out += " listed";
		break;
	default:
		out += " command " + std::to_string(cmd);
	}
	// Pads but never cuts: "client command 42" has 17 characters and stays whole.
	if (out.size() < 14) // "client changed", the longest
		out.resize(14, ' ');
	return out;
}

std::string client_line(const Message &d, std::string_view bridge)
{
	const dhcp_snp_client_msg &c = d.client;
	std::string line = what("client", d.cmd) + " " + text(c.mac_str) + "  " + text(c.ip_str);
	// The bridge is given by the caller and is not part of the client record.
	if (!bridge.empty() && bridge != "NULL")
		line += "  " + word(std::string(bridge));
	line += field("label", text(c.vlan));
	line += field("host", text(c.host_name));
	line += field("id", text(c.uid));
	line += field("vendor", text(c.vender_id));
	// A deleted client has no renewal to show.
	if (d.cmd != DHCP_SNP_CMD_CLIENT_DEL)
		line += "  renew " + std::to_string(c.renew_time) + " s";
	if (c.acked)
		line += "  acknowledged";
	return line;
}

std::string server_line(const Message &d)
{
	const dhcp_snp_server_rec &s = d.server;
	std::string line = what("server", d.cmd) + " " + text(s.mac_str) + "  ";
	const std::string ip = text(s.server_ip_str);
	const std::string mask = text(s.mask_str);
	line += ip.empty() ? "no server id" : ip;
	if (!mask.empty()) {
		const int prefix = mask_prefix(mask);
		line += prefix >= 0 ? "/" + std::to_string(prefix) : "  mask " + word(mask);
	}
	line += field("label", text(s.vlan));
	if (d.cmd == DHCP_SNP_CMD_DUMP)
		line += "  age " + std::to_string(s.age);
	return line;
}

} // namespace

int mask_prefix(std::string_view mask)
{
	in_addr a{};
	// inet_pton needs a terminating NUL, which a string_view does not promise, hence the copy.
	if (inet_pton(AF_INET, std::string(mask).c_str(), &a) != 1)
		return -1;
	const std::uint32_t m = ntohl(a.s_addr);
	const std::uint32_t inverted = ~m;
	if ((inverted & (inverted + 1)) != 0)
		return -1; // ones after a zero
	return __builtin_popcount(m);
}

std::string format_netlink_readable(std::span<const std::uint8_t> msg, std::string_view bridge)
{
	const Message d = decode_message(msg);
	switch (d.kind) {
	case Message::Kind::client:
		return client_line(d, bridge);
	case Message::Kind::server:
		return server_line(d);
	case Message::Kind::ack:
		return "dump complete";
	case Message::Kind::error:
		// Netlink reports errors as negative errno values, so the sign is turned for strerror; the
		// number is printed as received.
		return "error from the daemon: " + std::string(std::strerror(-d.error)) + " (" +
		       std::to_string(d.error) + ")";
	case Message::Kind::other:
		break;
	}
	return "unknown message of " + std::to_string(d.len) + " bytes, type " +
	       std::to_string(d.type) + " (dhcp-snp-events --raw shows its bytes)";
}

} // namespace nlformat
