// Decoding of the messages a netlink socket received into text or JSON lines.
#include "output_format.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "dhcp_snp_uapi.h"
#include "platform/genetlink.h"
#include "platform/netlink.h"

namespace nlformat {

namespace {

constexpr std::size_t kGenlHeader = NLMSG_HDRLEN + GENL_HDRLEN; // where the attribute starts
constexpr std::size_t kRecordAt = kGenlHeader + NLA_HDRLEN;
constexpr std::size_t kClientAttrLen = NLA_HDRLEN + sizeof(dhcp_snp_client_msg);
constexpr std::size_t kServerAttrLen = NLA_HDRLEN + sizeof(dhcp_snp_server_rec);

// What one message is, decoded once for both renderings.
struct Decoded {
	enum class Kind { client, server, ack, error, other } kind = Kind::other;
	nlmsghdr nlh{};
	genlmsghdr genl{};
	nlattr nla{};
	int error = 0;
	dhcp_snp_client_msg client{};
	dhcp_snp_server_rec server{};
};

// A record of the family: one attribute of type 1 or 2 whose length is that of
// a client or a server record. Other shapes stay Kind::other.
void decode_record(std::span<const std::uint8_t> msg, Decoded &d)
{
	if (d.nlh.nlmsg_type != DHCP_SNP_GENL_ID || msg.size() < kRecordAt)
		return;
	std::memcpy(&d.genl, msg.data() + NLMSG_HDRLEN, sizeof d.genl);
	std::memcpy(&d.nla, msg.data() + kGenlHeader, sizeof d.nla);
	if (d.nla.nla_type != DHCP_SNP_ATTR_PAYLOAD && d.nla.nla_type != DHCP_SNP_ATTR_SERVER)
		return;
	if (d.nla.nla_len == kClientAttrLen && msg.size() >= kGenlHeader + kClientAttrLen) {
		std::memcpy(&d.client, msg.data() + kRecordAt, sizeof d.client);
		d.kind = Decoded::Kind::client;
	} else if (d.nla.nla_len == kServerAttrLen && msg.size() >= kGenlHeader + kServerAttrLen) {
		std::memcpy(&d.server, msg.data() + kRecordAt, sizeof d.server);
		d.kind = Decoded::Kind::server;
	}
}

Decoded decode(std::span<const std::uint8_t> msg)
{
	Decoded d;
	if (msg.size() < sizeof d.nlh) {
		// Too short for a header: its size and no type.
		d.nlh.nlmsg_len = static_cast<std::uint32_t>(msg.size());
		return d;
	}
	std::memcpy(&d.nlh, msg.data(), sizeof d.nlh);
	if (d.nlh.nlmsg_type == NLMSG_ERROR && msg.size() >= NLMSG_HDRLEN + sizeof(int)) {
		std::memcpy(&d.error, msg.data() + NLMSG_HDRLEN, sizeof d.error);
		d.kind = d.error == 0 ? Decoded::Kind::ack : Decoded::Kind::error;
		return d;
	}
	decode_record(msg, d);
	return d;
}

// A NUL-terminated text field, bounded by its width.
template <std::size_t N>
std::string text(const char (&field)[N])
{
	return std::string(field, strnlen(field, N));
}

std::string hex(std::span<const std::uint8_t> bytes)
{
	static constexpr char digits[] = "0123456789abcdef";
	std::string out;
	out.reserve(2 * bytes.size());
	for (std::uint8_t b : bytes) {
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
		if (code == 0)
			continue;
		if (!params.empty())
			params += ',';
		params += std::to_string(code);
	}
	return params;
}

// --- text lines, as the runner's recv prints them ---

std::string header_fields(const Decoded &d)
{
	return "msg len=" + std::to_string(d.nlh.nlmsg_len) +
	       " type=" + std::to_string(d.nlh.nlmsg_type) +
	       " flags=" + std::to_string(d.nlh.nlmsg_flags) +
	       " seq=" + std::to_string(d.nlh.nlmsg_seq) +
	       " pid=" + std::to_string(d.nlh.nlmsg_pid) + " cmd=" + std::to_string(d.genl.cmd) +
	       " ver=" + std::to_string(d.genl.version) +
	       " attr=" + std::to_string(d.nla.nla_type) + "/" + std::to_string(d.nla.nla_len);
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

std::string json_string(std::string_view bytes)
{
	std::string out = "\"";
	for (char ch : bytes) {
		const auto c = static_cast<unsigned char>(ch);
		if (c == '"' || c == '\\') {
			out += '\\';
			out += ch;
		} else if (c == '\n') {
			out += "\\n";
		} else if (c == '\t') {
			out += "\\t";
		} else if (c >= 0x20 && c < 0x7f) {
			out += ch;
		} else {
			char buf[7];
			std::snprintf(buf, sizeof buf, "\\u%04x", c);
			out += buf;
		}
	}
	out += '"';
	return out;
}

// Builds "{"key":value,...}" in the order the members are added.
class JsonObject {
public:
	JsonObject &number(std::string_view key, long long value)
	{
		return raw(key, std::to_string(value));
	}
	JsonObject &string(std::string_view key, std::string_view value)
	{
		return raw(key, json_string(value));
	}
	JsonObject &raw(std::string_view key, std::string_view json)
	{
		body_ += body_.empty() ? "{" : ",";
		body_ += json_string(key);
		body_ += ':';
		body_ += json;
		return *this;
	}
	std::string str() const { return body_.empty() ? "{}" : body_ + "}"; }

private:
	std::string body_;
};

// The event a command number stands for; dump replies are "dump".
std::string_view event_name(std::uint8_t cmd)
{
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

JsonObject json_header(std::string_view kind, const Decoded &d)
{
	JsonObject o;
	o.string("kind", kind)
	    .string("event", event_name(d.genl.cmd))
	    .number("len", d.nlh.nlmsg_len)
	    .number("type", d.nlh.nlmsg_type)
	    .number("flags", d.nlh.nlmsg_flags)
	    .number("seq", d.nlh.nlmsg_seq)
	    .number("pid", d.nlh.nlmsg_pid)
	    .number("cmd", d.genl.cmd)
	    .number("ver", d.genl.version)
	    .number("attr", d.nla.nla_type);
	return o;
}

std::string json_client(const Decoded &d)
{
	const dhcp_snp_client_msg &c = d.client;
	return json_header("client", d)
	    .string("mac", text(c.mac_str))
	    .string("ip", text(c.ip_str))
	    .string("host", text(c.host_name))
	    .string("uid", text(c.uid))
	    .number("renew", c.renew_time)
	    .number("acked", c.acked)
	    .string("vlan", text(c.vlan))
	    .string("vendor", text(c.vender_id))
	    .raw("params", "[" + param_codes(c) + "]")
	    .str();
}

std::string json_server(const Decoded &d)
{
	const dhcp_snp_server_rec &s = d.server;
	return json_header("server", d)
	    .string("mac", text(s.mac_str))
	    .string("ip", text(s.server_ip_str))
	    .string("mask", text(s.mask_str))
	    .string("vlan", text(s.vlan))
	    .number("age", s.age)
	    .str();
}

} // namespace

std::string format_netlink_message(std::span<const std::uint8_t> msg)
{
	const Decoded d = decode(msg);
	switch (d.kind) {
	case Decoded::Kind::client:
		return header_fields(d) + client_fields(d.client);
	case Decoded::Kind::server:
		return header_fields(d) + server_fields(d.server);
	case Decoded::Kind::ack:
	case Decoded::Kind::error:
		return std::string(d.kind == Decoded::Kind::ack ? "ack" : "error") +
		       " error=" + std::to_string(d.error) +
		       " seq=" + std::to_string(d.nlh.nlmsg_seq);
	case Decoded::Kind::other:
		break;
	}
	return "msg len=" + std::to_string(d.nlh.nlmsg_len) +
	       " type=" + std::to_string(d.nlh.nlmsg_type) + " " + hex(msg);
}

std::string format_netlink_json(std::span<const std::uint8_t> msg)
{
	const Decoded d = decode(msg);
	switch (d.kind) {
	case Decoded::Kind::client:
		return json_client(d);
	case Decoded::Kind::server:
		return json_server(d);
	case Decoded::Kind::ack:
	case Decoded::Kind::error:
		return JsonObject()
		    .string("kind", d.kind == Decoded::Kind::ack ? "ack" : "error")
		    .number("error", d.error)
		    .number("seq", d.nlh.nlmsg_seq)
		    .str();
	case Decoded::Kind::other:
		break;
	}
	return JsonObject()
	    .string("kind", "other")
	    .number("len", d.nlh.nlmsg_len)
	    .number("type", d.nlh.nlmsg_type)
	    .string("hex", hex(msg))
	    .str();
}

std::string quote_bytes(std::string_view bytes)
{
	std::string out = "\"";
	for (char ch : bytes) {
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
			if (c >= 0x20 && c < 0x7f) {
				out += ch;
			} else {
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
