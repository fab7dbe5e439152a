// The family's channels: the daemon's, and the kernel module's resolved
// through the generic netlink controller.
#include "genl_transport.h"

#include <cstring>
#include <string_view>
#include <vector>

#include <libmnl/libmnl.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dhcp_snp_uapi.h"
#include "live/netlink_port.h"

namespace events {

namespace {

constexpr std::string_view kEventGroupName = "events";
constexpr std::string_view kDropsGroupName = DHCP_SNP_DROPS_GROUP_NAME;

// What the controller says of the family.
struct Resolved {
	std::optional<std::uint16_t> id;
	std::optional<std::uint32_t> group;
	std::optional<std::uint32_t> drops_group;
};

// The name and id of one multicast group.
struct Group {
	const char *name = nullptr;
	std::optional<std::uint32_t> id;
};

int group_field(const nlattr *attr, void *data)
{
	auto *g = static_cast<Group *>(data);
	if (mnl_attr_get_type(attr) == CTRL_ATTR_MCAST_GRP_NAME &&
	    mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) == 0)
		g->name = mnl_attr_get_str(attr);
	else if (mnl_attr_get_type(attr) == CTRL_ATTR_MCAST_GRP_ID &&
	         mnl_attr_validate(attr, MNL_TYPE_U32) == 0)
		g->id = mnl_attr_get_u32(attr);
	return MNL_CB_OK;
}

int group_attr(const nlattr *attr, void *data)
{
	auto *r = static_cast<Resolved *>(data);
	Group g;
	if (mnl_attr_parse_nested(attr, group_field, &g) != MNL_CB_OK || !g.name || !g.id)
		return MNL_CB_OK;
	if (kEventGroupName == g.name)
		r->group = g.id;
	else if (kDropsGroupName == g.name)
		r->drops_group = g.id;
	return MNL_CB_OK;
}

int family_attr(const nlattr *attr, void *data)
{
	auto *r = static_cast<Resolved *>(data);
	if (mnl_attr_get_type(attr) == CTRL_ATTR_FAMILY_ID &&
	    mnl_attr_validate(attr, MNL_TYPE_U16) == 0)
		r->id = mnl_attr_get_u16(attr);
	else if (mnl_attr_get_type(attr) == CTRL_ATTR_MCAST_GROUPS)
		mnl_attr_parse_nested(attr, group_attr, data);
	return MNL_CB_OK;
}

int family_reply(const nlmsghdr *nlh, void *data)
{
	return mnl_attr_parse(nlh, GENL_HDRLEN, family_attr, data);
}

// Closes the socket it holds.
struct Socket {
	mnl_socket *s;
	~Socket()
	{
		if (s)
			mnl_socket_close(s);
	}
};

} // namespace

Channel daemon_channel(std::uint32_t port)
{
	return {live::DHCP_SNP_NETLINK_PROTOCOL,
	        DHCP_SNP_GENL_ID,
	        DHCP_SNP_MCAST_GROUP,
	        port,
	        false,
	        DHCP_SNP_DROPS_GROUP};
}

std::optional<Channel> kernel_channel()
{
	Socket sock{mnl_socket_open(NETLINK_GENERIC)};
	if (!sock.s || mnl_socket_bind(sock.s, 0, MNL_SOCKET_AUTOPID) < 0)
		return std::nullopt;
	std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
	nlmsghdr *nlh = mnl_nlmsg_put_header(buf.data());
	nlh->nlmsg_type = GENL_ID_CTRL;
	nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
	nlh->nlmsg_seq = 1;
	auto *genl = static_cast<genlmsghdr *>(mnl_nlmsg_put_extra_header(nlh, sizeof(genlmsghdr)));
	genl->cmd = CTRL_CMD_GETFAMILY;
	genl->version = 1;
	mnl_attr_put_strz(nlh, CTRL_ATTR_FAMILY_NAME, DHCP_SNP_GENL_NAME);
	if (mnl_socket_sendto(sock.s, nlh, nlh->nlmsg_len) < 0)
		return std::nullopt;
	Resolved r;
	const unsigned int portid = mnl_socket_get_portid(sock.s);
	for (;;) {
		const ssize_t n = mnl_socket_recvfrom(sock.s, buf.data(), buf.size());
		if (n <= 0)
			return std::nullopt;
		const int rc =
		    mnl_cb_run(buf.data(), static_cast<size_t>(n), 1, portid, family_reply, &r);
		if (rc == MNL_CB_ERROR)
			return std::nullopt; // no such family: ENOENT
		if (rc == MNL_CB_STOP)
			break;
	}
	if (!r.id || !r.group)
		return std::nullopt;
	return Channel{NETLINK_GENERIC, *r.id, *r.group, 0, true, r.drops_group.value_or(0)};
}

void as_family_datagram(std::span<std::uint8_t> datagram, const Channel &c)
{
	if (c.family == DHCP_SNP_GENL_ID)
		return;
	std::size_t at = 0;
	nlmsghdr nlh;
	while (datagram.size() - at >= sizeof nlh) {
		std::memcpy(&nlh, datagram.data() + at, sizeof nlh);
		if (nlh.nlmsg_len < sizeof nlh || nlh.nlmsg_len > datagram.size() - at)
			return;
		if (nlh.nlmsg_type == c.family) {
			nlh.nlmsg_type = DHCP_SNP_GENL_ID;
			std::memcpy(datagram.data() + at, &nlh, sizeof nlh);
		}
		at += NLMSG_ALIGN(nlh.nlmsg_len);
	}
}

} // namespace events
