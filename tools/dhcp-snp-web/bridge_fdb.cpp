// A dump of the bridges' forwarding databases.
#include "bridge_fdb.h"

#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace web {

namespace {

// Asks the kernel for the neighbour entries of the bridge family and collects two maps, from
// learned MAC address to port and from port to bridge. read_bridge_fdb sends one dump request and
// passes each received buffer to mnl_cb_run, which calls on_neighbour with the result as its data
// pointer. Failures are not reported: the caller gets whatever was collected until then, possibly
// nothing.
struct Closer {
	void operator()(mnl_socket *s) const { mnl_socket_close(s); }
};

int on_neighbour(const nlmsghdr *nlh, void *data)
{
	auto &out = *static_cast<BridgeFdb *>(data);
	const auto *ndm = static_cast<const ndmsg *>(mnl_nlmsg_get_payload(nlh));
	if (ndm->ndm_family != AF_BRIDGE)
		return MNL_CB_OK;
	char port[IF_NAMESIZE] = "";
	// The interface may have gone since the entry was written; the entry is then skipped and the
	// dump goes on.
	if (!if_indextoname(static_cast<unsigned>(ndm->ndm_ifindex), port))
		return MNL_CB_OK;
	// The ports' own addresses are permanent entries; learned ones are not.
	const bool learned = !(ndm->ndm_state & NUD_PERMANENT);
	const auto *start =
	    static_cast<const char *>(mnl_nlmsg_get_payload_offset(nlh, sizeof(ndmsg)));
	const auto *end = static_cast<const char *>(mnl_nlmsg_get_payload_tail(nlh));
	for (auto *attr = reinterpret_cast<const nlattr *>(start);
	     mnl_attr_ok(attr, static_cast<int>(end - reinterpret_cast<const char *>(attr)));
	     attr = mnl_attr_next(attr)) {
		// Read from permanent entries too, so a port without learned addresses still gets its
		// bridge.
		if (mnl_attr_get_type(attr) == NDA_MASTER && mnl_attr_get_payload_len(attr) == 4) {
			char bridge[IF_NAMESIZE] = "";
			if (if_indextoname(mnl_attr_get_u32(attr), bridge))
				out.bridge_of_port[port] = bridge;
		}
		if (!learned || mnl_attr_get_type(attr) != NDA_LLADDR ||
		    mnl_attr_get_payload_len(attr) != 6)
			continue;
		const auto *m = static_cast<const unsigned char *>(mnl_attr_get_payload(attr));
		// Six pairs of digits, five colons and the final zero make 18.
		char mac[18];
		std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2],
		              m[3], m[4], m[5]);
		// If a MAC address occurs in several entries, the last one decides the port.
		out.ports_by_mac[mac] = port;
	}
	return MNL_CB_OK;
}

} // namespace

std::map<std::string, std::string> bridge_ports_by_mac()
{
	return read_bridge_fdb().ports_by_mac;
}

BridgeFdb read_bridge_fdb()
{
	BridgeFdb out;
	std::unique_ptr<mnl_socket, Closer> sock(mnl_socket_open(NETLINK_ROUTE));
	if (!sock || mnl_socket_bind(sock.get(), 0, MNL_SOCKET_AUTOPID) < 0)
		return out;
	std::vector<char> buf(MNL_SOCKET_BUFFER_SIZE);
	// The replies overwrite this buffer, so nlh must not be used after the first receive.
	nlmsghdr *nlh = mnl_nlmsg_put_header(buf.data());
	nlh->nlmsg_type = RTM_GETNEIGH;
	nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
	// mnl_cb_run compares this number and the port id with each message, to match replies to this
	// request.
	const auto seq = static_cast<unsigned>(std::time(nullptr));
	nlh->nlmsg_seq = seq;
	auto *ndm = static_cast<ndmsg *>(mnl_nlmsg_put_extra_header(nlh, sizeof(ndmsg)));
	ndm->ndm_family = AF_BRIDGE;
	if (mnl_socket_sendto(sock.get(), nlh, nlh->nlmsg_len) < 0)
		return out;
	const unsigned portid = mnl_socket_get_portid(sock.get());
	for (;;) {
		const ssize_t n = mnl_socket_recvfrom(sock.get(), buf.data(), buf.size());
		if (n <= 0)
			break;
		const int r =
		    mnl_cb_run(buf.data(), static_cast<size_t>(n), seq, portid, on_neighbour, &out);
		// MNL_CB_OK means more may follow; the end of the dump gives MNL_CB_STOP, and errors are
		// lower still.
		if (r <= MNL_CB_STOP)
			break;
	}
	return out;
}

} // namespace web
