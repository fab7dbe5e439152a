// The generic netlink family over NETLINK_USERSOCK: requests from a client
// socket through the daemon's socket and the dispatcher, answers and events
// back, and the sender's rights from its credentials.
#include <grp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common_alloc.h"
#include "live/genl_socket.h"
#include "live_support.h"
#include "platform/errno.h"
#include "platform/genetlink.h"
#include "platform/netdevice.h"
#include "platform/netlink.h"
#include "platform/skbuff.h"
#include "platform/slab.h"
#include "usersock_client.h"

namespace {

using namespace std::chrono_literals;
using livetest::Bytes;

constexpr u16 TEST_FAMILY = 0x7e;
constexpr u8 CMD_ECHO = 1;  // answers with the sender's port id as attribute 1
constexpr u8 CMD_ADMIN = 2; // administrators only; answers nothing
constexpr u8 TEST_VERSION = 3;
constexpr int CAP_NET_ADMIN_ = 12;

struct genl_family test_family = {};
std::mutex seen_mutex;
std::vector<u32> seen_portids; // what the echo handler was told

int echo_doit(struct sk_buff *skb, struct genl_info *info)
{
	(void)skb;
	{
		std::lock_guard<std::mutex> guard(seen_mutex);
		seen_portids.push_back(info->snd_portid);
	}
	struct sk_buff *reply =
	    alloc_skb(nlmsg_total_size(GENL_HDRLEN + nla_total_size(4)), GFP_KERNEL);
	if (!reply)
		return -ENOMEM;
	void *hdr = genlmsg_put(reply, 0, info->snd_seq, &test_family, 0, CMD_ECHO);
	u32 port = info->snd_portid;
	nla_put(reply, 1, sizeof port, &port);
	genlmsg_end(reply, hdr);
	netlink_unicast(init_net.genl_sock, reply, info->snd_portid, 1);
	return 0;
}

int admin_doit(struct sk_buff *, struct genl_info *)
{
	return 0;
}

struct genl_ops echo_op = {};
struct genl_ops admin_op = {};

struct Header {
	nlmsghdr nlh;
	u8 cmd = 0;        // generic command (not for error messages)
	u8 version = 0;    // generic version
	int error = 0;     // error messages: the code
	u32 error_seq = 0; // error messages: the answered request's sequence number
};

Header header_of(const Bytes &m)
{
	Header h{};
	std::memcpy(&h.nlh, m.data(), sizeof h.nlh);
	if (h.nlh.nlmsg_type == NLMSG_ERROR && m.size() >= NLMSG_HDRLEN + sizeof(nlmsgerr)) {
		nlmsgerr e;
		std::memcpy(&e, m.data() + NLMSG_HDRLEN, sizeof e);
		h.error = e.error;
		h.error_seq = e.msg.nlmsg_seq;
	} else if (m.size() >= NLMSG_HDRLEN + GENL_HDRLEN) {
		h.cmd = m[NLMSG_HDRLEN];
		h.version = m[NLMSG_HDRLEN + 1];
	}
	return h;
}

u32 echo_value(const Bytes &m)
{
	u32 v = 0;
	if (m.size() >= NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN + 4)
		std::memcpy(&v, m.data() + NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN, sizeof v);
	return v;
}

class GenlOverUsersock : public ::testing::Test {
protected:
	void SetUp() override
	{
		LIVE_SKIP_UNLESS(
		    livetest::is_root() ? "" : "needs root (binding a fixed netlink port id)");
		test_family = {};
		test_family.id = TEST_FAMILY;
		std::strcpy(test_family.name, "LIVE_TEST");
		test_family.version = TEST_VERSION;
		ASSERT_EQ(genl_register_family(&test_family), 0);
		echo_op = {};
		echo_op.cmd = CMD_ECHO;
		echo_op.doit = echo_doit;
		admin_op = {};
		admin_op.cmd = CMD_ADMIN;
		admin_op.flags = GENL_ADMIN_PERM;
		admin_op.doit = admin_doit;
		ASSERT_EQ(genl_register_ops(&test_family, &echo_op), 0);
		ASSERT_EQ(genl_register_ops(&test_family, &admin_op), 0);
		registered = true;
		port = 0x4c000000u + static_cast<u32>(getpid());
		std::string err;
		ASSERT_TRUE(sock.open(port, err)) << err;
		ASSERT_TRUE(sock.serve(err)) << err;
		std::lock_guard<std::mutex> guard(seen_mutex);
		seen_portids.clear();
	}

	void TearDown() override
	{
		sock.close();
		if (registered)
			genl_unregister_family(&test_family);
	}

	// Every message up to and including the acknowledgement of seq.
	static std::vector<Bytes> until_ack(livetest::UsersockClient &c, u32 seq,
	                                    std::vector<u32> *from = nullptr)
	{
		std::vector<Bytes> out;
		for (;;) {
			u32 sender = 0;
			auto m = c.next(5s, nullptr, &sender);
			if (!m)
				return out;
			out.push_back(*m);
			if (from)
				from->push_back(sender);
			Header h = header_of(*m);
			if (h.nlh.nlmsg_type == NLMSG_ERROR && h.error_seq == seq)
				return out;
		}
	}

	live::GenlSocket sock;
	u32 port = 0;
	bool registered = false;
};

TEST_F(GenlOverUsersock, RequestsAreAnsweredAtTheSendersPortId)
{
	enum Kind { REPLY, ACK, ERROR };
	struct Expect {
		Kind kind;
		int error;
	};
	struct {
		const char *what;
		u8 cmd;
		u16 flags;
		std::vector<Expect> expect;
	} const cases[] = {
	    {"request with acknowledgement",
	     CMD_ECHO,
	     NLM_F_REQUEST | NLM_F_ACK,
	     {{REPLY, 0}, {ACK, 0}}},
	    {"request alone", CMD_ECHO, NLM_F_REQUEST, {{REPLY, 0}}},
	    {"dump flag", CMD_ECHO, NLM_F_REQUEST | NLM_F_DUMP, {{ERROR, -95}}},
	    {"dump flag with acknowledgement",
	     CMD_ECHO,
	     NLM_F_REQUEST | NLM_F_DUMP | NLM_F_ACK,
	     {{ERROR, -95}}},
	    {"unknown command", 9, NLM_F_REQUEST | NLM_F_ACK, {{ERROR, -95}}},
	};
	livetest::UsersockClient client;
	ASSERT_TRUE(client.ok());
	u32 seq = 100;
	for (const auto &c : cases) {
		u32 req_seq = ++seq;
		u32 end_seq = ++seq;
		ASSERT_EQ(client.send_to(
		              port, livetest::genl_request(TEST_FAMILY, c.cmd, c.flags, req_seq)),
		          0);
		// A closing acknowledged request shows that nothing else came.
		ASSERT_EQ(client.send_to(port, livetest::genl_request(TEST_FAMILY, CMD_ADMIN,
		                                                      NLM_F_REQUEST | NLM_F_ACK,
		                                                      end_seq)),
		          0);
		std::vector<u32> from;
		auto got = until_ack(client, end_seq, &from);
		ASSERT_EQ(got.size(), c.expect.size() + 1) << c.what;
		for (size_t i = 0; i < c.expect.size(); ++i) {
			Header h = header_of(got[i]);
			EXPECT_EQ(from[i], port) << c.what << ": sent from the daemon's port id";
			EXPECT_EQ(h.nlh.nlmsg_seq, req_seq) << c.what;
			switch (c.expect[i].kind) {
			case REPLY:
				EXPECT_EQ(h.nlh.nlmsg_type, TEST_FAMILY) << c.what;
				EXPECT_EQ(h.cmd, CMD_ECHO) << c.what;
				EXPECT_EQ(h.version, TEST_VERSION) << c.what;
				EXPECT_EQ(echo_value(got[i]), client.portid())
				    << c.what << ": the handler's sender";
				break;
			case ACK:
			case ERROR:
				EXPECT_EQ(h.nlh.nlmsg_type, NLMSG_ERROR) << c.what;
				EXPECT_EQ(h.error, c.expect[i].error) << c.what;
				EXPECT_EQ(h.error_seq, req_seq) << c.what;
				break;
			}
		}
		EXPECT_EQ(header_of(got.back()).error, 0)
		    << c.what << ": the closing request is acknowledged";
	}
	std::lock_guard<std::mutex> guard(seen_mutex);
	for (u32 p : seen_portids)
		EXPECT_EQ(p, client.portid());
}

// In a child: become uid nobody, keeping CAP_NET_ADMIN or not, send an
// acknowledged administrator request and exit with 0 (accepted), 1 (-EPERM)
// or 2 (anything else).
[[noreturn]] void admin_request_child(u32 port, bool as_root, bool keep_net_admin)
{
	if (!as_root) {
		if (keep_net_admin)
			prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
		if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
		    setresuid(65534, 65534, 65534) != 0)
			_exit(3);
		if (keep_net_admin) {
			struct {
				u32 version;
				int pid;
			} hdr = {0x20080522, 0}; // _LINUX_CAPABILITY_VERSION_3
			struct {
				u32 effective, permitted, inheritable;
			} data[2] = {};
			data[0].effective = data[0].permitted = 1u << CAP_NET_ADMIN_;
			if (syscall(SYS_capset, &hdr, data) != 0)
				_exit(4);
		}
	}
	auto req = livetest::genl_request(TEST_FAMILY, CMD_ADMIN, NLM_F_REQUEST | NLM_F_ACK, 7);
	alignas(4) u8 reply[256];
	ssize_t n = livetest::request_once(port, req.data(), req.size(), reply, sizeof reply, 5000);
	if (n < static_cast<ssize_t>(NLMSG_HDRLEN + sizeof(int)))
		_exit(5);
	int error;
	std::memcpy(&error, reply + NLMSG_HDRLEN, sizeof error);
	_exit(error == 0 ? 0 : error == -EPERM ? 1 : 2);
}

TEST_F(GenlOverUsersock, AdministratorRightsComeFromTheSendersCredentials)
{
	struct {
		const char *what;
		bool as_root;
		bool keep_net_admin;
		int exit_code; // 0 accepted, 1 refused with -EPERM
	} const cases[] = {
	    {"root", true, false, 0},
	    {"nobody", false, false, 1},
	    {"nobody with CAP_NET_ADMIN", false, true, 0},
	};
	for (const auto &c : cases) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0)
			admin_request_child(port, c.as_root, c.keep_net_admin);
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(WIFEXITED(status)) << c.what;
		EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.what;
	}
}

TEST(GenlCredentials, TheEffectiveSetDecidesCapNetAdmin)
{
	struct {
		const char *status;
		bool admin;
	} const cases[] = {
	    {"Name:\tx\nCapInh:\t0000000000000000\nCapEff:\t0000000000001000\n", true},
	    {"CapEff:\t000001ffffffffff\n", true},
	    {"CapEff:\t0000000000000fff\n", false},
	    {"CapPrm:\t0000000000001000\nCapEff:\t0000000000000000\n", false},
	    {"CapEff:\tzz\n", false},
	    {"", false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(live::status_grants_net_admin(c.status), c.admin) << c.status;
}

// An event as the module sends one: header, generic header, attribute 1.
struct sk_buff *make_event(u8 cmd, const Bytes &payload)
{
	struct sk_buff *skb =
	    alloc_skb(nlmsg_total_size(GENL_HDRLEN + nla_total_size(payload.size())), GFP_ATOMIC);
	if (!skb)
		return nullptr;
	void *hdr = genlmsg_put(skb, 0, 0, &test_family, 0, cmd);
	nla_put(skb, 1, static_cast<int>(payload.size()), payload.data());
	genlmsg_end(skb, hdr);
	return skb;
}

TEST_F(GenlOverUsersock, EventsReachTheMembersOfGroupTwoWithTheSameBytes)
{
	livetest::UsersockClient member(1u << (2 - 1));
	livetest::UsersockClient other_group(1u << (3 - 1));
	livetest::UsersockClient no_group;
	ASSERT_TRUE(member.ok() && other_group.ok() && no_group.ok());
	long before = platform::alloc_live();
	Bytes payload(256);
	for (size_t i = 0; i < payload.size(); ++i)
		payload[i] = static_cast<u8>(i * 7);
	struct sk_buff *skb = make_event(1, payload);
	ASSERT_NE(skb, nullptr);
	Bytes sent(skb->data, skb->data + skb->len);
	EXPECT_EQ(netlink_broadcast(init_net.genl_sock, skb, 0, 2, 0), 0);
	EXPECT_EQ(platform::alloc_live(), before) << "the buffer is consumed";
	auto got = member.next(5s);
	ASSERT_TRUE(got);
	EXPECT_EQ(*got, sent);
	// The kernel delivers a group message inside the send: nothing is on its way.
	EXPECT_FALSE(other_group.next(0ms));
	EXPECT_FALSE(no_group.next(0ms));
}

TEST_F(GenlOverUsersock, AFullOrGoneReceiverLosesMessagesAndNothingWaits)
{
	livetest::UsersockClient slow(1u << (2 - 1), 2048);
	ASSERT_TRUE(slow.ok());
	constexpr int EVENTS = 200;
	for (int i = 0; i < EVENTS; ++i) {
		struct sk_buff *skb = make_event(1, Bytes(256, static_cast<u8>(i)));
		ASSERT_NE(skb, nullptr);
		EXPECT_EQ(netlink_broadcast(init_net.genl_sock, skb, 0, 2, 0), 0);
	}
	int received = 0;
	bool lost = false;
	while (slow.next(0ms, &lost))
		++received;
	EXPECT_LT(received, EVENTS);
	EXPECT_TRUE(lost) << "the listener is told that it lost messages";

	// Unicasts: to a full socket and to a port id nobody holds.
	livetest::UsersockClient full(0, 2048);
	ASSERT_TRUE(full.ok());
	int refused = 0;
	for (int i = 0; i < EVENTS; ++i) {
		struct sk_buff *skb = make_event(2, Bytes(256));
		ASSERT_NE(skb, nullptr);
		int ret = netlink_unicast(init_net.genl_sock, skb, full.portid(), 1);
		if (ret < 0)
			++refused;
		else
			EXPECT_GT(ret, 256);
	}
	EXPECT_GT(refused, 0);
	u32 nobody = full.portid();
	{
		livetest::UsersockClient gone;
		nobody = gone.portid();
	}
	EXPECT_EQ(netlink_unicast(init_net.genl_sock, make_event(2, Bytes(4)), nobody, 1), -111);
}

TEST_F(GenlOverUsersock, APortIdThatIsTakenIsRefusedWithAReason)
{
	live::GenlSocket second;
	std::string err;
	EXPECT_FALSE(second.open(port, err));
	EXPECT_NE(err.find("taken"), std::string::npos) << err;
}

} // namespace
