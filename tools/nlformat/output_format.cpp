// Decoding of the messages a netlink socket received into text or JSON lines.
#include "output_format.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "dhcp_snp_uapi.h"
#include "json_object.h"
#include "message.h"
#include "platform/genetlink.h"
#include "platform/netlink.h"

namespace nlformat {

namespace {

// A NUL-terminated text field, bounded by its width.
template <std::size_t N>
std::string text(const char (&field)[N])
{
	// strnlen keeps the read inside the array when the field has no NUL.
	return std::string(field, strnlen(field, N));
}

std::string hex(std::span<const std::uint8_t> bytes)
{
	static constexpr char digits[] = "0123456789abcdef";
	std::string out;
	out.reserve(2 * bytes.size());
	for (std::uint8_t b : bytes) {
		// High half first, so 0x1f becomes "1f".
		out += digits[b >> 4];
		out += digits[b & 15];
	}
	return out;
}

// The non-zero codes of a parameter request list, in order.
std::string param_codes(const dhcp_snp_client_msg &c)
{
	std::string params;
	for (std::uint8_t code : c.param_list) {
		// A zero is skipped and does not end the list: 1, 0, 3 gives "1,3".
		if (code == 0)
			continue;
		if (!params.empty())
			params += ',';
		// to_string takes the byte as an integer, so code 53 becomes "53" and not the character
		// '5'. json_client puts the result between brackets as a JSON array, so it must stay bare
		// numbers and commas; a list of zeros gives "" and thus "[]".
		params += std::to_string(code);
	}
	return params;
}

// --- text lines, as the runner's recv prints them ---

std::string header_fields(const Message &d)
{
	// The family's fields, from cmd on, come from the generic header and the first attribute; attr
	// prints its type and its length, and that length includes the attribute header.
	return "msg len=" + std::to_string(d.len) + " type=" + std::to_string(d.type) +
	       " flags=" + std::to_string(d.flags) + " seq=" + std::to_string(d.seq) +
	       " pid=" + std::to_string(d.pid) + " cmd=" + std::to_string(d.cmd) +
	       " ver=" + std::to_string(d.version) + " attr=" + std::to_string(d.attr_type) + "/" +
	       std::to_string(d.attr_len);
}

std::string client_fields(const dhcp_snp_client_msg &c)
{
	return " client mac=" + text(c.mac_str) + " ip=" + text(c.ip_str) +
	       " host=" + text(c.host_name) + " uid=" + text(c.uid) +
	       " renew=" + std::to_string(c.renew_time) + " acked=" + std::to_string(c.acked) +
	       " vlan=" + text(c.vlan) + " vendor=" + text(c.vender_id) +
	       " params=" + param_codes(c);
}

std::string server_fields(const dhcp_snp_server_rec &s)
{
	return " server mac=" + text(s.mac_str) + " ip=" + text(s.server_ip_str) +
	       " mask=" + text(s.mask_str) + " vlan=" + text(s.vlan) +
	       " age=" + std::to_string(s.age);
}

// --- JSON objects ---

// The event a command number stands for; dump replies are "dump".
std::string_view event_name(std::uint8_t cmd)
{
	// A command without a name still yields a word, so the "event" member is present in every
	// record; "cmd" beside it keeps the number.
	switch (cmd) {
	case DHCP_SNP_CMD_CLIENT_ADD:
		return "client-added";
	case DHCP_SNP_CMD_CLIENT_UPDATE:
		return "client-changed";
	case DHCP_SNP_CMD_CLIENT_DEL:
		return "client-deleted";
	case DHCP_SNP_CMD_SERVER_OFFER:
		return "server-offer";
	case DHCP_SNP_CMD_SERVER_ACK:
		return "server-ack";
	case DHCP_SNP_CMD_DUMP:
		return "dump";
	default:
		return "unknown";
	}
}

JsonObject json_header(std::string_view kind, const Message &d)
{
	// Returned by value so that json_client and json_server can chain their own members onto the
	// temporary; str() copies the text out before the temporary ends.
	JsonObject o;
	o.string("kind", kind)
	    .string("event", event_name(d.cmd))
	    .number("len", d.len)
	    .number("type", d.type)
	    .number("flags", d.flags)
	    .number("seq", d.seq)
	    .number("pid", d.pid)
	    .number("cmd", d.cmd)
	    .number("ver", d.version)
	    .number("attr", d.attr_type);
	return o;
}

std::string json_client(const Message &d)
{
	const dhcp_snp_client_msg &c = d.client;
	// Members added with text() turn a stored "NULL" into null, while those added with string()
	// keep it as an ordinary string. Choose between them by whether the field can lack a value.
	return json_header("client", d)
	    .string("mac", text(c.mac_str))
	    .string("ip", text(c.ip_str))
	    .text("host", text(c.host_name))
	    .text("uid", text(c.uid))
	    .number("renew", c.renew_time)
	    .number("acked", c.acked)
	    .text("vlan", text(c.vlan))
	    .text("vendor", text(c.vender_id))
	    .raw("params", "[" + param_codes(c) + "]")
	    .str();
}

std::string json_server(const Message &d)
{
	const dhcp_snp_server_rec &s = d.server;
	// Only vlan goes through text() here; a mask of "NULL" would stay a quoted string.
	return json_header("server", d)
	    .string("mac", text(s.mac_str))
	    .string("ip", text(s.server_ip_str))
	    .string("mask", text(s.mask_str))
	    .text("vlan", text(s.vlan))
	    .number("age", s.age)
	    .str();
}

} // namespace

std::string format_netlink_message(std::span<const std::uint8_t> msg)
{
	const Message d = decode_message(msg);
	// The switch has no default, so a compiler that checks enum switches can point out a new kind.
	switch (d.kind) {
	case Message::Kind::client:
		return header_fields(d) + client_fields(d.client);
	case Message::Kind::server:
		return header_fields(d) + server_fields(d.server);
	case Message::Kind::ack:
	case Message::Kind::error:
		return std::string(d.kind == Message::Kind::ack ? "ack" : "error") +
		       " error=" + std::to_string(d.error) + " seq=" + std::to_string(d.seq);
	case Message::Kind::other:
		break;
	}
	// The hex covers all received bytes, whatever length the header states, so its digit count
	// need not match len.
	return "msg len=" + std::to_string(d.len) + " type=" + std::to_string(d.type) + " " +
	       hex(msg);
}

std::string format_netlink_json(std::span<const std::uint8_t> msg)
{
	const Message d = decode_message(msg);
	switch (d.kind) {
	case Message::Kind::client:
		return json_client(d);
	case Message::Kind::server:
		return json_server(d);
	case Message::Kind::ack:
	case Message::Kind::error:
		// An acknowledgement has the same members as an error, with "error" 0, so a reader can
		// handle both alike.
		return JsonObject()
		    .string("kind", d.kind == Message::Kind::ack ? "ack" : "error")
		    .number("error", d.error)
		    .number("seq", d.seq)
		    .str();
	case Message::Kind::other:
		break;
	}
	// len is the header's own field, or the number of bytes received when they are too few for a
	// header.
	return JsonObject()
	    .string("kind", "other")
	    .number("len", d.len)
	    .number("type", d.type)
	    .string("hex", hex(msg))
	    .str();
}

std::string quote_bytes(std::string_view bytes)
{
	std::string out = "\"";
	for (char ch : bytes) {
		// Keeps bytes from 0x80 positive: 0xff must print as ff, where a sign-extended char would
		// give ffffffff.
		const auto c = static_cast<unsigned char>(ch);
		switch (c) {
		case '\n':
			out += "\\n";
			break;
		case '\t':
			out += "\\t";
			break;
		case '\\':
			out += "\\\\";
			break;
		case '"':
			out += "\\\"";
			break;
		default:
			// The test is made byte by byte, so a UTF-8 character comes out as several escapes:
			// the bytes c3 a9 become \xc3\xa9.
			if (c >= 0x20 && c < 0x7f) {
				out += ch;
			} else {
				// Backslash, x, two digits and the NUL.
				char buf[5];
				std::snprintf(buf, sizeof buf, "\\x%02x", c);
				out += buf;
			}
		}
	}
	out += '"';
	return out;
}

} // namespace nlformat
