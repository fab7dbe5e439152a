// Decoding of one DHCP_SNP netlink message into its headers and record.
#include "message.h"

#include <cstddef>
#include <cstring>

#include "platform/genetlink.h"
#include "platform/netlink.h"

namespace nlformat {

namespace {

constexpr std::size_t kGenlHeader = NLMSG_HDRLEN + GENL_HDRLEN; // where the attribute starts
constexpr std::size_t kRecordAt = kGenlHeader + NLA_HDRLEN;
constexpr std::size_t kClientAttrLen = NLA_HDRLEN + sizeof(dhcp_snp_client_msg);
constexpr std::size_t kServerAttrLen = NLA_HDRLEN + sizeof(dhcp_snp_server_rec);

// The generic netlink header, the first attribute and, when its type and
// length are those of a record, the record itself.
void decode_family(std::span<const std::uint8_t> msg, Message &m)
{
	if (m.type != DHCP_SNP_GENL_ID || msg.size() < kRecordAt)
		return;
	genlmsghdr genl;
	nlattr nla;
	std::memcpy(&genl, msg.data() + NLMSG_HDRLEN, sizeof genl);
	std::memcpy(&nla, msg.data() + kGenlHeader, sizeof nla);
	m.cmd = genl.cmd;
	m.version = genl.version;
	m.attr_type = nla.nla_type;
	m.attr_len = nla.nla_len;
	const std::size_t room = msg.size() - kRecordAt;
	const std::size_t want = nla.nla_len > NLA_HDRLEN ? nla.nla_len - NLA_HDRLEN : 0;
	m.payload = msg.subspan(kRecordAt, want < room ? want : room);
	if (nla.nla_type != DHCP_SNP_ATTR_PAYLOAD && nla.nla_type != DHCP_SNP_ATTR_SERVER)
		return;
	if (nla.nla_len == kClientAttrLen && msg.size() >= kGenlHeader + kClientAttrLen) {
		std::memcpy(&m.client, msg.data() + kRecordAt, sizeof m.client);
		m.kind = Message::Kind::client;
	} else if (nla.nla_len == kServerAttrLen && msg.size() >= kGenlHeader + kServerAttrLen) {
		std::memcpy(&m.server, msg.data() + kRecordAt, sizeof m.server);
		m.kind = Message::Kind::server;
	}
}

} // namespace

Message decode_message(std::span<const std::uint8_t> msg)
{
	Message m;
	nlmsghdr nlh;
	if (msg.size() < sizeof nlh) {
		// Too short for a header: its size and no type.
		m.len = static_cast<std::uint32_t>(msg.size());
		return m;
	}
	std::memcpy(&nlh, msg.data(), sizeof nlh);
	m.len = nlh.nlmsg_len;
	m.type = nlh.nlmsg_type;
	m.flags = nlh.nlmsg_flags;
	m.seq = nlh.nlmsg_seq;
	m.pid = nlh.nlmsg_pid;
	if (m.type == NLMSG_ERROR && msg.size() >= NLMSG_HDRLEN + sizeof(int)) {
		std::memcpy(&m.error, msg.data() + NLMSG_HDRLEN, sizeof m.error);
		m.kind = m.error == 0 ? Message::Kind::ack : Message::Kind::error;
		return m;
	}
	decode_family(msg, m);
	return m;
}

} // namespace nlformat
