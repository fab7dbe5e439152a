// The generic netlink family over NETLINK_USERSOCK: requests from a client
// socket through the daemon's socket and the dispatcher, answers and events
// back, and the sender's rights from the credentials it sent with.
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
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

// Credential changes of a child that sends an administrator request; each
// returns false when it cannot be made.
bool become_nobody(void * = nullptr)
{
	return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
	       setresuid(65534, 65534, 65534) == 0;
}

bool become_nobody_with_net_admin(void * = nullptr)
{
	prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
	if (!become_nobody())
		return false;
	struct {
		u32 version;
		int pid;
	} hdr = {0x20080522, 0}; // _LINUX_CAPABILITY_VERSION_3
	struct {
		u32 effective, permitted, inheritable;
	} data[2] = {};
	data[0].effective = data[0].permitted = 1u << CAP_NET_ADMIN_;
	return syscall(SYS_capset, &hdr, data) == 0;
}

// What `unshare -Ur` gives nobody: uid 0 and every capability, in a user
// namespace of its own.
bool become_root_of_own_user_namespace(void * = nullptr)
{
	// A process that changed its uids is not dumpable, and its uid map would
	// stay root's to write.
	if (!become_nobody() || prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0 ||
	    unshare(CLONE_NEWUSER) != 0)
		return false;
	int fd = open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	static const char map[] = "0 65534 1\n";
	bool ok = write(fd, map, sizeof map - 1) == static_cast<ssize_t>(sizeof map - 1);
	close(fd);
	return ok && getuid() == 0;
}

// Root kept as the saved uid only, so that root can be taken back, as a
// set-uid root program that is exec'd gives it.
bool become_nobody_keeping_saved_root(void * = nullptr)
{
	return setresuid(65534, 65534, 0) == 0;
}

bool take_back_root(void * = nullptr)
{
	return setresuid(0, 0, 0) == 0;
}

struct AdminRequest {
	bool (*before_send)(void *); // null: as root
	bool (*after_send)(void *);  // null: nothing
	int told;                    // written to after the changes of after_send
};

bool run_after_send(void *arg)
{
	auto *r = static_cast<AdminRequest *>(arg);
	if (r->after_send && !r->after_send(nullptr))
		return false;
	char byte = 1;
	return write(r->told, &byte, 1) == 1;
}

// In a child: change credentials, send an acknowledged administrator request,
// change them again, tell the parent, and exit with 0 (accepted), 1 (-EPERM),
// 2 (anything else) or 3 (a credential change failed).
[[noreturn]] void admin_request_child(u32 port, const Bytes &req, AdminRequest r)
{
	if (r.before_send && !r.before_send(nullptr))
		_exit(3);
	alignas(4) u8 reply[256];
	ssize_t n = livetest::request_once(port, req.data(), req.size(), reply, sizeof reply, 5000,
	                                   run_after_send, &r);
	if (n == -ECANCELED)
		_exit(3);
	if (n < static_cast<ssize_t>(NLMSG_HDRLEN + sizeof(int)))
		_exit(5);
	int error;
	std::memcpy(&error, reply + NLMSG_HDRLEN, sizeof error);
	_exit(error == 0 ? 0 : error == -EPERM ? 1 : 2);
}

// The rights are those the request was sent with, as the kernel recorded
// them: nothing the sender holds or gains later counts.
TEST_F(GenlOverUsersock, AdministratorRightsAreThoseTheRequestWasSentWith)
{
	struct {
		const char *what;
		bool (*before_send)(void *);
		bool (*after_send)(void *);
		int exit_code; // 0 accepted, 1 refused with -EPERM
	} const cases[] = {
	    {"root", nullptr, nullptr, 0},
	    {"nobody", become_nobody, nullptr, 1},
	    {"nobody with CAP_NET_ADMIN", become_nobody_with_net_admin, nullptr, 1},
	    {"root of its own user namespace", become_root_of_own_user_namespace, nullptr, 1},
	    {"nobody who takes back root once it has sent", become_nobody_keeping_saved_root,
	     take_back_root, 1},
	    {"root who becomes nobody once it has sent", nullptr, become_nobody, 0},
	};
	const Bytes req =
	    livetest::genl_request(TEST_FAMILY, CMD_ADMIN, NLM_F_REQUEST | NLM_F_ACK, 7);
	for (const auto &c : cases) {
		// The request waits in the socket until the child has changed again.
		sock.stop_serving();
		int told[2];
		ASSERT_EQ(pipe(told), 0);
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			close(told[0]);
			admin_request_child(port, req, {c.before_send, c.after_send, told[1]});
		}
		close(told[1]);
		char byte;
		bool sent = read(told[0], &byte, 1) == 1;
		close(told[0]);
		std::string err;
		ASSERT_TRUE(sock.serve(err)) << err;
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(WIFEXITED(status)) << c.what;
		if (WEXITSTATUS(status) == 3 &&
		    c.before_send == become_root_of_own_user_namespace) {
			std::cout << "skipped \"" << c.what
			          << "\": no user namespace could be made here\n";
			continue;
		}
		EXPECT_TRUE(sent) << c.what;
		EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.what;
	}
}

// A message as recvmsg gives it, with the control messages built here.
struct Received {
	alignas(struct cmsghdr) char control[2 * CMSG_SPACE(sizeof(struct ucred))] = {};
	struct msghdr mh = {};

	// One control message of the level and type with a ucred of uid.
	Received(int level, int type, unsigned uid, int flags = 0)
	{
		mh.msg_control = control;
		mh.msg_controllen = CMSG_SPACE(sizeof(struct ucred));
		mh.msg_flags = flags;
		struct cmsghdr *c = CMSG_FIRSTHDR(&mh);
		c->cmsg_level = level;
		c->cmsg_type = type;
		c->cmsg_len = CMSG_LEN(sizeof(struct ucred));
		struct ucred cred = {1234, uid, 0};
		std::memcpy(CMSG_DATA(c), &cred, sizeof cred);
	}
};

TEST(GenlCredentials, OnlyTheCredentialsRecordedAtSendingGrantRights)
{
	struct {
		const char *what;
		Received msg;
		bool admin;
	} cases[] = {
	    {"uid 0", {SOL_SOCKET, SCM_CREDENTIALS, 0}, true},
	    {"uid 1000", {SOL_SOCKET, SCM_CREDENTIALS, 1000}, false},
	    {"the overflow uid", {SOL_SOCKET, SCM_CREDENTIALS, 65534}, false},
	    {"another control message", {SOL_SOCKET, SCM_RIGHTS, 0}, false},
	    {"another level", {SOL_IP, SCM_CREDENTIALS, 0}, false},
	    {"control data cut short", {SOL_SOCKET, SCM_CREDENTIALS, 0, MSG_CTRUNC}, false},
	};
	for (auto &c : cases)
		EXPECT_EQ(live::sent_by_admin(c.msg.mh), c.admin) << c.what;
	struct msghdr none = {};
	EXPECT_FALSE(live::sent_by_admin(none)) << "no control message";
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
