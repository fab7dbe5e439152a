// The dump request: which replies come, in which order and shape, what the
// dispatcher refuses, and what is left after a reply cannot be allocated.
#include <cstring>
#include <string>
#include <vector>

#include "binding_keys.h"
#include "module_fixture.h"
#include "netlink/dhcp_snp_dump.h"

namespace {

using binding_test::Key;
using binding_test::mac_of;

// A command-6 request of the family, as user space sends it.
std::vector<u8> dump_request(u16 flags, u32 seq, u32 portid)
{
	nlmsghdr nlh{NLMSG_HDRLEN + GENL_HDRLEN, DHCP_SNP_GENL_ID, flags, seq, portid};
	genlmsghdr gh{DHCP_SNP_CMD_DUMP, DHCP_SNP_GENL_VERSION, 0};
	std::vector<u8> msg(nlh.nlmsg_len);
	std::memcpy(msg.data(), &nlh, sizeof nlh);
	std::memcpy(msg.data() + NLMSG_HDRLEN, &gh, sizeof gh);
	return msg;
}

// One message as the requester sees it.
struct Reply {
	u32 len;
	u16 type;
	u16 flags;
	u32 seq;
	u32 pid;
	u8 cmd;
	u16 attr_len;
	u16 attr_type;
	std::vector<u8> record;
	int error; // NLMSG_ERROR: the error field
};

Reply decode(const std::vector<u8> &m)
{
	const nlformat::Message msg = nlformat::decode_message(m);
	Reply r{};
	r.len = msg.len;
	r.type = msg.type;
	r.flags = msg.flags;
	r.seq = msg.seq;
	r.pid = msg.pid;
	r.error = msg.error;
	r.cmd = msg.cmd;
	r.attr_len = msg.attr_len;
	r.attr_type = msg.attr_type;
	r.record.assign(msg.payload.begin(), msg.payload.end());
	return r;
}

class NetlinkDump : public LoadedModule {
protected:
	// A learned server at the back of the server list; its link words are
	// filled so that the reply shows they are not sent.
	static void add_server(u8 last)
	{
		auto *node = static_cast<dhcp_snp_server_node *>(
		    kmalloc(sizeof(dhcp_snp_server_node), GFP_KERNEL));
		ASSERT_NE(node, nullptr);
		std::memset(node, 0, sizeof *node);
		const u8 mac[ETH_ALEN] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
		std::memcpy(node->rec.mac, mac, ETH_ALEN);
		std::snprintf(node->rec.mac_str, sizeof node->rec.mac_str, "00:11:22:33:44:%02x",
		              last);
		std::strcpy(node->rec.vlan, "1");
		node->rec.age = last;
		std::memset(node->rec.reserved2, 0xee, sizeof node->rec.reserved2);
		spin_lock_bh(&server_list_lock);
		list_add_tail(&node->list, &dhcp_snp_server);
		spin_unlock_bh(&server_list_lock);
	}

	// Three dynamic bindings (buckets 1, 1, 5), two static ones, servers 0x0a, 0x0b.
	void fill_tables()
	{
		ASSERT_EQ(Key(mac_of(0x01), DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
		ASSERT_EQ(Key(mac_of(0x11), DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
		ASSERT_EQ(Key(mac_of(0x05), DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
		ASSERT_EQ(Key(mac_of(0x02), DHCP_SNP_TYPE_STATIC).insert(), 1);
		ASSERT_EQ(Key(mac_of(0x15), DHCP_SNP_TYPE_STATIC).insert(), 1);
		add_server(0x0a);
		add_server(0x0b);
		events();
	}

	std::vector<Reply> request(u32 sock, u16 flags, u32 seq = 7)
	{
		sim::socket_send(sock, dump_request(flags, seq, sock));
		std::vector<Reply> out;
		for (const std::vector<u8> &m : sim::socket_recv(sock))
			out.push_back(decode(m));
		return out;
	}

	// The last MAC byte of each client reply and of each server reply.
	static std::string order(const std::vector<Reply> &replies)
	{
		std::string out;
		char buf[8];
		for (const Reply &r : replies) {
			if (r.type == NLMSG_ERROR)
				std::snprintf(buf, sizeof buf, "E%d ", r.error);
			else
				std::snprintf(buf, sizeof buf, "%c%02x ",
				              r.attr_type == 1 ? 'c' : 's', r.record.at(5));
			out += buf;
		}
		return out;
	}
};

TEST_F(NetlinkDump, EmptyTablesGiveOnlyTheAcknowledgement)
{
	u32 sock = sim::socket_open({});
	std::vector<Reply> replies = request(sock, NLM_F_REQUEST | NLM_F_ACK, 42);
	ASSERT_EQ(replies.size(), 1u);
	EXPECT_EQ(replies[0].type, NLMSG_ERROR);
	EXPECT_EQ(replies[0].error, 0);
	EXPECT_EQ(replies[0].seq, 42u);
	EXPECT_TRUE(request(sock, NLM_F_REQUEST).empty());
}

TEST_F(NetlinkDump, DynamicClientsThenServersEachInReverseCopyOrder)
{
	fill_tables();
	u32 sock = sim::socket_open({});
	std::vector<Reply> replies = request(sock, NLM_F_REQUEST | NLM_F_ACK, 9);

	// Walk order: bucket 1 (0x11, 0x01), bucket 5 (0x05); servers 0x0a, 0x0b.
	EXPECT_EQ(order(replies), "c05 c01 c11 s0b s0a E0 ");
	ASSERT_EQ(replies.size(), 6u);
	for (size_t i = 0; i < 5; i++) {
		SCOPED_TRACE(i);
		const Reply &r = replies[i];
		bool client = i < 3;
		EXPECT_EQ(r.len, client ? 280u : 104u);
		EXPECT_EQ(r.record.size(), client ? 256u : 80u);
		EXPECT_EQ(r.type, DHCP_SNP_GENL_ID);
		EXPECT_EQ(r.flags, 0);
		EXPECT_EQ(r.seq, 0u); // not the request's
		EXPECT_EQ(r.pid, 0u);
		EXPECT_EQ(r.cmd, DHCP_SNP_CMD_DUMP);
		EXPECT_EQ(r.attr_len, client ? 260 : 84);
		EXPECT_EQ(r.attr_type, client ? DHCP_SNP_ATTR_PAYLOAD : DHCP_SNP_ATTR_SERVER);
	}
	dhcp_snp_client_msg msg{};
	std::memcpy(&msg, replies[0].record.data(), sizeof msg);
	EXPECT_STREQ(msg.mac_str, "02:10:00:00:00:05");
	EXPECT_STREQ(msg.host_name, "NULL");
	EXPECT_EQ(std::vector<u8>(replies[0].record.begin() + 248, replies[0].record.end()),
	          std::vector<u8>(8, 0));

	dhcp_snp_server_rec rec;
	std::memcpy(&rec, replies[3].record.data(), sizeof rec);
	EXPECT_STREQ(rec.mac_str, "00:11:22:33:44:0b");
	EXPECT_STREQ(rec.vlan, "1");
	EXPECT_EQ(rec.age, 0x0bu);
	EXPECT_EQ(std::vector<u8>(rec.reserved2, rec.reserved2 + 8), std::vector<u8>(8, 0));

	EXPECT_TRUE(events().empty()); // replies go to the requester only
	EXPECT_TRUE(list_empty(&trans_client_head));
	EXPECT_TRUE(list_empty(&trans_server_head));
}

TEST_F(NetlinkDump, TheDispatcherRefusesWithoutSendingReplies)
{
	fill_tables();
	struct Case {
		const char *what;
		bool admin;
		u16 flags;
		int error;
	} cases[] = {
	    {"dump flags on a command without dump callback", true, NLM_F_REQUEST | NLM_F_DUMP,
	     -EOPNOTSUPP},
	    {"dump flags from a requester without administrator rights", false,
	     NLM_F_REQUEST | NLM_F_DUMP, -EOPNOTSUPP},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		u32 sock = sim::socket_open({.admin = c.admin});
		std::vector<Reply> replies = request(sock, c.flags, 3);
		ASSERT_EQ(replies.size(), 1u);
		EXPECT_EQ(replies[0].type, NLMSG_ERROR);
		EXPECT_EQ(replies[0].error, c.error);
		EXPECT_EQ(replies[0].seq, 3u);
		sim::socket_close(sock);
	}
}

// The dump tells no more than the world-readable binding table and the
// events: a requester without administrator rights gets it all the same.
TEST_F(NetlinkDump, EveryRequesterGetsTheWholeDump)
{
	fill_tables();
	for (bool admin : {true, false}) {
		SCOPED_TRACE(admin ? "administrator" : "unprivileged");
		u32 sock = sim::socket_open({.admin = admin});
		EXPECT_EQ(order(request(sock, NLM_F_REQUEST | NLM_F_ACK)),
		          "c05 c01 c11 s0b s0a E0 ");
		EXPECT_EQ(order(request(sock, NLM_F_REQUEST)), "c05 c01 c11 s0b s0a ");
		sim::socket_close(sock);
	}
}

// Allocations of a dump with the tables above, in order: three client copies,
// two server copies, then one reply buffer per reply.
TEST_F(NetlinkDump, MissingMemoryDropsRecordsOrStopsTheReplies)
{
	fill_tables();
	struct Case {
		const char *what;
		unsigned failing;
		const char *order;
	} cases[] = {
	    {"second client copy", 2, "c05 c11 s0b s0a "},
	    {"first server copy", 4, "c05 c01 c11 s0b "},
	    {"first reply", 6, ""},
	    {"second reply", 7, "c05 "},
	    {"first server reply", 9, "c05 c01 c11 "},
	};
	u32 sock = sim::socket_open({});
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		long before = sim::live_allocations();
		sim::fail_alloc(c.failing);
		std::vector<Reply> replies = request(sock, NLM_F_REQUEST);
		sim::clear_failures();
		EXPECT_EQ(order(replies), c.order);
		EXPECT_EQ(sim::live_allocations(), before); // no copy left queued
		EXPECT_TRUE(list_empty(&trans_client_head));
		EXPECT_TRUE(list_empty(&trans_server_head));
	}
}

TEST_F(NetlinkDump, ASmallReceiveBufferGetsTheRepliesThatFit)
{
	fill_tables();
	u32 sock = sim::socket_open({.rcvbuf = 600}); // two client replies
	std::vector<Reply> replies = request(sock, NLM_F_REQUEST | NLM_F_ACK);
	std::string got = order(replies);
	EXPECT_EQ(got.substr(0, 8), "c05 c01 ") << got;
	EXPECT_EQ(got.find("c11"), std::string::npos) << got;
}

} // namespace
