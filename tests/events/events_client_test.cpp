// The netlink client of dhcp-snpd against a stand-in daemon: a NETLINK_USERSOCK
// socket on a port id of its own that multicasts events to group 2 and
// answers dump requests. Each test process runs in a network namespace of its
// own, so no other group member or port id of the host interferes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <linux/netlink.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "events_client.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDaemonPort = 0x44534e50;
constexpr std::uint32_t kGroupMask = 1u << 1; // group 2

void put16(Bytes &b, std::size_t at, std::uint16_t v)
{
	std::memcpy(b.data() + at, &v, sizeof v);
}

void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
	std::memcpy(b.data() + at, &v, sizeof v);
}

void put_text(Bytes &b, std::size_t at, const std::string &text)
{
	std::memcpy(b.data() + at, text.data(), text.size());
}

// A family message of command cmd with one attribute holding a record of
// record_len bytes (256: client, 80: server), the record's fields filled by fill.
Bytes family_message(std::uint8_t cmd, std::uint16_t attr, std::size_t record_len,
                     const std::function<void(Bytes &, std::size_t)> &fill)
{
	Bytes b(24 + record_len);
	put32(b, 0, static_cast<std::uint32_t>(b.size()));
	put16(b, 4, 27);
	b[16] = cmd;
	b[17] = 1;
	put16(b, 20, static_cast<std::uint16_t>(4 + record_len));
	put16(b, 22, attr);
	fill(b, 24);
	return b;
}

Bytes client_message(std::uint8_t cmd, const std::string &mac, const std::string &ip)
{
	return family_message(cmd, 1, 256, [&](Bytes &b, std::size_t r) {
		put_text(b, r + 6, "laptop");  // host_name
		put_text(b, r + 71, "NULL");   // uid
		put_text(b, r + 136, ip);      // ip_str
		put_text(b, r + 152, mac);     // mac_str
		put32(b, r + 172, 3600);       // renew_time
		b[r + 176] = 1;                // acked
		put_text(b, r + 177, "1");     // vlan
		put_text(b, r + 184, "udhcp"); // vender_id
		b[r + 216] = 1;                // param_list
		b[r + 217] = 3;
	});
}

std::string client_line(std::uint8_t cmd, const std::string &mac, const std::string &ip)
{
	return "msg len=280 type=27 flags=0 seq=0 pid=0 cmd=" + std::to_string(cmd) +
	       " ver=1 attr=1/260 client mac=" + mac + " ip=" + ip +
	       " host=laptop uid=NULL renew=3600 acked=1 vlan=1 vendor=udhcp params=1,3";
}

Bytes server_message(std::uint8_t cmd, std::uint16_t attr)
{
	return family_message(cmd, attr, 80, [](Bytes &b, std::size_t r) {
		put_text(b, r + 10, "192.168.1.2");       // server_ip_str
		put_text(b, r + 26, "255.255.255.0");     // mask_str
		put_text(b, r + 42, "02:5e:00:00:01:01"); // mac_str
		put_text(b, r + 60, "1");                 // vlan
	});
}

std::string server_line(std::uint8_t cmd, std::uint16_t attr)
{
	return "msg len=104 type=27 flags=0 seq=0 pid=0 cmd=" + std::to_string(cmd) +
	       " ver=1 attr=" + std::to_string(attr) +
	       "/84 server mac=02:5e:00:00:01:01 ip=192.168.1.2 mask=255.255.255.0 vlan=1 age=0";
}

// An acknowledgement (error 0) or error message answering seq.
Bytes error_message(int error, std::uint32_t seq)
{
	Bytes b(36);
	put32(b, 0, 36);
	put16(b, 4, NLMSG_ERROR);
	put32(b, 8, seq);
	std::memcpy(b.data() + 16, &error, sizeof error);
	return b;
}

std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> out;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		out.push_back(line);
	return out;
}

// A dump request as the stand-in daemon received it.
struct Request {
	Bytes bytes;
	std::uint32_t sender = 0;

	std::uint32_t seq() const
	{
		std::uint32_t v;
		std::memcpy(&v, bytes.data() + 8, sizeof v);
		return v;
	}
};

// A USERSOCK socket bound to a given port id.
class NetlinkPeer {
public:
	explicit NetlinkPeer(std::uint32_t port)
	    : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK))
	{
		sockaddr_nl addr{};
		addr.nl_family = AF_NETLINK;
		addr.nl_pid = port;
		bound_ =
		    fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
	}
	NetlinkPeer(const NetlinkPeer &) = delete;
	NetlinkPeer &operator=(const NetlinkPeer &) = delete;
	~NetlinkPeer()
	{
		if (fd_ >= 0)
			close(fd_);
	}
	bool ok() const { return bound_; }

	// A multicast on USERSOCK also goes to port 0, where no kernel socket
	// listens: sendto reports ECONNREFUSED after the group got it.
	void broadcast(const Bytes &msg) const { send(msg, 0, kGroupMask); }
	void broadcast_to(std::uint32_t groups, const Bytes &msg) const { send(msg, 0, groups); }
	void send_to(std::uint32_t port, const Bytes &msg) const { send(msg, port, 0); }
	// As a process of user uid would: the credentials the kernel attaches
	// say uid (root may name any user).
	void broadcast_as(uid_t uid, const Bytes &msg) const { send(msg, 0, kGroupMask, uid); }
	void send_to_as(uid_t uid, std::uint32_t port, const Bytes &msg) const
	{
		send(msg, port, 0, uid);
	}

	// The next message sent to this port, waiting at most 10 s.
	std::optional<Request> take_request() const
	{
		pollfd p{fd_, POLLIN, 0};
		if (poll(&p, 1, 10000) != 1)
			return std::nullopt;
		Request r;
		r.bytes.resize(65536);
		sockaddr_nl from{};
		socklen_t len = sizeof from;
		const ssize_t n = recvfrom(fd_, r.bytes.data(), r.bytes.size(), 0,
		                           reinterpret_cast<sockaddr *>(&from), &len);
		if (n < 0)
			return std::nullopt;
		r.bytes.resize(static_cast<std::size_t>(n));
		r.sender = from.nl_pid;
		return r;
	}

private:
	void send(const Bytes &msg, std::uint32_t port, std::uint32_t groups, uid_t uid = 0) const
	{
		sockaddr_nl to{};
		to.nl_family = AF_NETLINK;
		to.nl_pid = port;
		to.nl_groups = groups;
		iovec iov{const_cast<std::uint8_t *>(msg.data()), msg.size()};
		alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
		msghdr mh{};
		mh.msg_name = &to;
		mh.msg_namelen = sizeof to;
		mh.msg_iov = &iov;
		mh.msg_iovlen = 1;
		if (uid != 0) {
			mh.msg_control = control;
			mh.msg_controllen = sizeof control;
			cmsghdr *c = CMSG_FIRSTHDR(&mh);
			c->cmsg_level = SOL_SOCKET;
			c->cmsg_type = SCM_CREDENTIALS;
			c->cmsg_len = CMSG_LEN(sizeof(ucred));
			const ucred cred{getpid(), uid, uid};
			std::memcpy(CMSG_DATA(c), &cred, sizeof cred);
		}
		const ssize_t n = sendmsg(fd_, &mh, 0);
		if (groups != 0 && n < 0 && errno == ECONNREFUSED)
			return;
		ASSERT_EQ(n, static_cast<ssize_t>(msg.size())) << std::strerror(errno);
	}

	int fd_;
	bool bound_ = false;
};

// A pipe whose write end stops a listener.
class StopPipe {
public:
	StopPipe()
	{
		if (pipe(fds_) != 0)
			fds_[0] = fds_[1] = -1;
	}
	StopPipe(const StopPipe &) = delete;
	StopPipe &operator=(const StopPipe &) = delete;
	~StopPipe()
	{
		for (int fd : fds_)
			if (fd >= 0)
				close(fd);
	}
	int read_end() const { return fds_[0]; }
	void stop() const { ASSERT_EQ(write(fds_[1], "x", 1), 1); }

private:
	int fds_[2];
};

class EventsClientTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root: joining a netlink group and a network "
			                "namespace of its own";
		static const bool isolated = unshare(CLONE_NEWNET) == 0;
		if (!isolated)
			GTEST_SKIP()
			    << "cannot create a network namespace: " << std::strerror(errno);
		daemon_.emplace(kDaemonPort); // in the new namespace
		ASSERT_TRUE(daemon_->ok()) << std::strerror(errno);
	}

	// Runs dump against the stand-in daemon, whose side is answer (run on
	// a thread with the request it received); returns dump's status.
	int dump_with(const std::function<void(const Request &)> &answer)
	{
		std::optional<Request> got;
		std::thread peer([&] {
			got = daemon_->take_request();
			if (got)
				answer(*got);
		});
		const int status = events::dump(kDaemonPort, out_, -1);
		peer.join();
		EXPECT_TRUE(got.has_value()) << "no request reached the daemon's port";
		if (got)
			request_ = *got;
		return status;
	}

	std::optional<NetlinkPeer> daemon_;
	std::ostringstream text_, errors_;
	events::Output out_{text_, errors_, events::Format::text};
	Request request_;
};

TEST_F(EventsClientTest, DumpSendsCommandSixWithAckAndPrintsRepliesUntilTheAck)
{
	const int status = dump_with([&](const Request &r) {
		daemon_->send_to(r.sender, client_message(6, "02:c0:00:00:00:10", "192.168.1.100"));
		daemon_->send_to(r.sender, server_message(6, 2));
		// A record after the ack, in the ack's own datagram (a separate one
		// could find the client's socket already closed): not printed.
		Bytes ack_then_record = error_message(0, r.seq());
		const Bytes late = server_message(6, 2);
		ack_then_record.insert(ack_then_record.end(), late.begin(), late.end());
		daemon_->send_to(r.sender, ack_then_record);
	});
	EXPECT_EQ(status, 0) << errors_.str();

	// The request: 20 bytes, type 27, request and acknowledgement flags,
	// the sender's own port id, command 6 of version 1.
	ASSERT_EQ(request_.bytes.size(), 20u);
	std::uint32_t len, pid;
	std::uint16_t type, flags;
	std::memcpy(&len, request_.bytes.data(), 4);
	std::memcpy(&type, request_.bytes.data() + 4, 2);
	std::memcpy(&flags, request_.bytes.data() + 6, 2);
	std::memcpy(&pid, request_.bytes.data() + 12, 4);
	EXPECT_EQ(len, 20u);
	EXPECT_EQ(type, 27);
	EXPECT_EQ(flags, NLM_F_REQUEST | NLM_F_ACK);
	EXPECT_EQ(pid, request_.sender);
	EXPECT_EQ(request_.bytes[16], 6);
	EXPECT_EQ(request_.bytes[17], 1);

	EXPECT_EQ(lines(text_.str()),
	          (std::vector<std::string>{client_line(6, "02:c0:00:00:00:10", "192.168.1.100"),
	                                    server_line(6, 2),
	                                    "ack error=0 seq=" + std::to_string(request_.seq())}));
}

TEST_F(EventsClientTest, DumpCountsOnlyTheDaemonsAnswerToThisRequest)
{
	NetlinkPeer impostor(0x1234);
	ASSERT_TRUE(impostor.ok());
	const int status = dump_with([&](const Request &r) {
		// A record from another port and an answer to an older request
		// are passed over; the error that answers this one ends the dump.
		impostor.send_to(r.sender, client_message(6, "02:66:00:00:00:66", "10.9.9.9"));
		impostor.send_to(r.sender, error_message(0, r.seq()));
		daemon_->send_to(r.sender, error_message(0, r.seq() - 1));
		daemon_->send_to(r.sender, client_message(6, "02:c0:00:00:00:10", "192.168.1.100"));
		daemon_->send_to(r.sender, error_message(-95, r.seq()));
	});
	EXPECT_EQ(status, 1);
	EXPECT_EQ(
	    lines(text_.str()),
	    (std::vector<std::string>{client_line(6, "02:c0:00:00:00:10", "192.168.1.100"),
	                              "error error=-95 seq=" + std::to_string(request_.seq())}));
}

TEST_F(EventsClientTest, DumpWithoutADaemonFailsAtOnce)
{
	EXPECT_EQ(events::dump(kDaemonPort + 1, out_, -1), 1);
	EXPECT_NE(errors_.str().find("cannot send the dump request to port"), std::string::npos)
	    << errors_.str();
	EXPECT_TRUE(text_.str().empty());
}

TEST_F(EventsClientTest, ListenerPrintsEveryEventOfTheGroupInOrder)
{
	struct Case {
		events::Format format;
		std::vector<std::string> want;
	};
	const Case cases[] = {
	    {events::Format::text,
	     {client_line(1, "02:c0:00:00:00:10", "0.0.0.0"), server_line(4, 1),
	      client_line(2, "02:c0:00:00:00:10", "192.168.1.100"),
	      client_line(3, "02:c0:00:00:00:10", "192.168.1.100")}},
	    {events::Format::json,
	     {"{\"kind\":\"client\",\"event\":\"client-added\",\"len\":280,\"type\":27,\"flags\":0,"
	      "\"seq\":0,\"pid\":0,\"cmd\":1,\"ver\":1,\"attr\":1,\"mac\":\"02:c0:00:00:00:10\","
	      "\"ip\":\"0.0.0.0\",\"host\":\"laptop\",\"uid\":null,\"renew\":3600,\"acked\":1,"
	      "\"vlan\":\"1\",\"vendor\":\"udhcp\",\"params\":[1,3]}",
	      "{\"kind\":\"server\",\"event\":\"server-offer\",\"len\":104,\"type\":27,\"flags\":0,"
	      "\"seq\":0,\"pid\":0,\"cmd\":4,\"ver\":1,\"attr\":1,\"mac\":\"02:5e:00:00:01:01\","
	      "\"ip\":\"192.168.1.2\",\"mask\":\"255.255.255.0\",\"vlan\":\"1\",\"age\":0}"}},
	    // The default: words after the local time (HH:MM:SS here).
	    {events::Format::readable,
	     {"HH:MM:SS client added   02:c0:00:00:00:10  0.0.0.0  label 1  host laptop  vendor "
	      "udhcp  renew 3600 s  acknowledged",
	      "HH:MM:SS server offer   02:5e:00:00:01:01  192.168.1.2/24  label 1"}},
	};
	// The clock's digits of a readable line, as the cases write them.
	auto untimed = [](std::vector<std::string> got) {
		for (std::string &l : got)
			if (l.size() > 9 && l[2] == ':' && l[5] == ':' && l[8] == ' ')
				l.replace(0, 8, "HH:MM:SS");
		return got;
	};
	for (const Case &c : cases) {
		std::ostringstream text, errors;
		const events::Output out{text, errors, c.format};
		const auto listener = events::Listener::open(0, errors);
		ASSERT_TRUE(listener) << errors.str();
		daemon_->broadcast(client_message(1, "02:c0:00:00:00:10", "0.0.0.0"));
		daemon_->broadcast(server_message(4, 1));
		if (c.want.size() > 2) {
			daemon_->broadcast(client_message(2, "02:c0:00:00:00:10", "192.168.1.100"));
			daemon_->broadcast(client_message(3, "02:c0:00:00:00:10", "192.168.1.100"));
		}
		StopPipe stop;
		int status = -1;
		std::thread run([&] { status = listener->run(kDaemonPort, out, stop.read_end()); });
		stop.stop();
		run.join();
		EXPECT_EQ(status, 0);
		EXPECT_EQ(untimed(lines(text.str())), c.want);
		EXPECT_TRUE(errors.str().empty()) << errors.str();
	}
}

TEST_F(EventsClientTest, LostEventsAreReportedAndFollowedByADump)
{
	const auto listener = events::Listener::open(4096, errors_);
	ASSERT_TRUE(listener) << errors_.str();
	for (int i = 0; i < 200; i++) // far more than the small receive buffer holds
		daemon_->broadcast(client_message(1, "02:c0:00:00:00:10", "0.0.0.0"));

	StopPipe stop;
	std::optional<Request> got;
	std::thread peer([&] {
		got = daemon_->take_request();
		if (!got)
			return;
		daemon_->send_to(got->sender,
		                 client_message(6, "02:c1:00:00:00:11", "192.168.1.101"));
		daemon_->send_to(got->sender, error_message(0, got->seq()));
	});
	int status = -1;
	std::thread run([&] { status = listener->run(kDaemonPort, out_, stop.read_end()); });
	peer.join();
	// The dump runs inside the listener, which reads its answer to the end
	// before it looks at the stop.
	stop.stop();
	run.join();
	EXPECT_EQ(status, 0);
	ASSERT_TRUE(got.has_value()) << "the listener asked for no dump after the loss";
	EXPECT_EQ(got->bytes.size(), 20u);
	EXPECT_EQ(got->bytes[16], 6);

	EXPECT_NE(errors_.str().find("events were lost"), std::string::npos) << errors_.str();
	const std::vector<std::string> got_lines = lines(text_.str());
	const std::string reply = client_line(6, "02:c1:00:00:00:11", "192.168.1.101");
	const std::string ack = "ack error=0 seq=" + std::to_string(got->seq());
	const auto at_reply = std::find(got_lines.begin(), got_lines.end(), reply);
	ASSERT_NE(at_reply, got_lines.end()) << text_.str();
	ASSERT_NE(at_reply + 1, got_lines.end());
	EXPECT_EQ(*(at_reply + 1), ack);
	// The events that were queued still come, fewer than were sent.
	const auto events = std::count(got_lines.begin(), got_lines.end(),
	                               client_line(1, "02:c0:00:00:00:10", "0.0.0.0"));
	EXPECT_GT(events, 0);
	EXPECT_LT(events, 200);
}

constexpr uid_t kNobody = 65534;

// A forged event, whether from another port or from a process that holds
// the daemon's port without being root, is not printed; the listener says
// once per sender why, plainly for the port's squatter.
TEST_F(EventsClientTest, ListenerPrintsOnlyWhatRootSentFromTheDaemonsPort)
{
	NetlinkPeer other(0x1234);
	ASSERT_TRUE(other.ok());
	const auto listener = events::Listener::open(0, errors_);
	ASSERT_TRUE(listener) << errors_.str();
	const Bytes evil = client_message(1, "02:66:00:00:00:66", "0.0.0.0");
	other.broadcast(evil);                // root, but not the daemon's port
	other.broadcast_as(kNobody, evil);    // neither
	daemon_->broadcast_as(kNobody, evil); // the daemon's port, not root
	daemon_->broadcast_as(kNobody, evil); // again: said once
	daemon_->broadcast(client_message(1, "02:c0:00:00:00:10", "0.0.0.0"));
	StopPipe stop;
	int status = -1;
	std::thread run([&] { status = listener->run(kDaemonPort, out_, stop.read_end()); });
	stop.stop();
	run.join();
	EXPECT_EQ(status, 0);
	EXPECT_EQ(lines(text_.str()),
	          (std::vector<std::string>{client_line(1, "02:c0:00:00:00:10", "0.0.0.0")}));
	const std::vector<std::string> said = lines(errors_.str());
	ASSERT_EQ(said.size(), 2u) << errors_.str();
	EXPECT_NE(said[0].find("ignoring messages from port 4660"), std::string::npos) << said[0];
	EXPECT_NE(said[1].find("port 1146310224 is held by pid " + std::to_string(getpid()) +
	                       ", uid 65534, not by root"),
	          std::string::npos)
	    << said[1];
}

// The answer of a process that holds the daemon's port without being root
// (its forged acknowledgement too) fails the dump, and says so.
TEST_F(EventsClientTest, DumpRefusesTheAnswerOfANonRootHolderOfThePort)
{
	const int status = dump_with([&](const Request &r) {
		// One datagram: the client stops reading at the first one.
		Bytes answer = client_message(6, "02:66:00:00:00:66", "10.9.9.9");
		const Bytes ack = error_message(0, r.seq());
		answer.insert(answer.end(), ack.begin(), ack.end());
		daemon_->send_to_as(kNobody, r.sender, answer);
	});
	EXPECT_EQ(status, 1);
	EXPECT_TRUE(text_.str().empty()) << text_.str();
	EXPECT_NE(errors_.str().find("uid 65534, not by root: that is not dhcp-snpd"),
	          std::string::npos)
	    << errors_.str();
}

// A port held by a process of another user: the dump names it and sends it
// nothing; the listener names it too.
TEST_F(EventsClientTest, APortHeldByAnotherUserIsNamedAndNotAsked)
{
	constexpr std::uint32_t kSquatted = kDaemonPort + 2;
	int ready[2], done[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(done), 0);
	const pid_t squatter = fork();
	ASSERT_GE(squatter, 0);
	if (squatter == 0) {
		char c = 0;
		int fd = -1;
		if (setgid(kNobody) == 0 && setuid(kNobody) == 0) {
			fd = socket(AF_NETLINK, SOCK_RAW, NETLINK_USERSOCK);
			sockaddr_nl addr{};
			addr.nl_family = AF_NETLINK;
			addr.nl_pid = kSquatted;
			c = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ? 'y'
			                                                                    : 'n';
		}
		(void)!write(ready[1], &c, 1);
		(void)!read(done[0], &c, 1);
		pollfd p{fd, POLLIN, 0};
		_exit(poll(&p, 1, 0) == 1 ? 3 : 0); // 3: it was sent something
	}
	char c = 0;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	ASSERT_EQ(c, 'y') << "the squatter could not bind";

	EXPECT_EQ(events::dump(kSquatted, out_, -1), 1);
	const std::string holder = "is held by pid " + std::to_string(squatter) + " (";
	EXPECT_NE(errors_.str().find(holder), std::string::npos) << errors_.str();
	EXPECT_NE(errors_.str().find("uid 65534, not by root"), std::string::npos) << errors_.str();

	std::ostringstream text, errors;
	const events::Output out{text, errors, events::Format::text};
	const auto listener = events::Listener::open(0, errors);
	ASSERT_TRUE(listener) << errors.str();
	StopPipe stop;
	stop.stop();
	EXPECT_EQ(listener->run(kSquatted, out, stop.read_end()), 0);
	EXPECT_NE(errors.str().find(holder), std::string::npos) << errors.str();

	ASSERT_EQ(write(done[1], "x", 1), 1);
	int wstatus = 0;
	ASSERT_EQ(waitpid(squatter, &wstatus, 0), squatter);
	EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)
	    << "the squatter got a request";
	for (int fd : {ready[0], ready[1], done[0], done[1]})
		close(fd);
}

// A drop report of the ARP check: c1's MAC claiming 192.168.1.201 on ra1.
Bytes drop_report_message()
{
	return family_message(DHCP_SNP_CMD_DROP_REPORT, DHCP_SNP_ATTR_DROP_REPORT, 64,
	                      [](Bytes &b, std::size_t r) {
		                      const std::uint8_t mac[6] = {2, 0xc1, 0, 0, 0, 0x11};
		                      std::memcpy(b.data() + r, mac, 6);
		                      b[r + 6] = DHCP_SNP_DROP_ARP_SENDER;
		                      const std::uint8_t ip[4] = {192, 168, 1, 201};
		                      std::memcpy(b.data() + r + 8, ip, 4);
		                      put32(b, r + 12, 6);             // ifindex
		                      put_text(b, r + 16, "ra1");      // port
		                      put_text(b, r + 32, "br-lan_1"); // bridge
		                      put32(b, r + 48, 1000);          // tick
		                      put32(b, r + 52, 3);             // drops
		                      put32(b, r + 56, 2);             // held_back
	                      });
}

// The listener of the drops group prints the reports, and nothing of the
// events group.
TEST_F(EventsClientTest, DropsListenerPrintsTheReportsOnly)
{
	const struct {
		events::Format format;
		std::string want;
	} cases[] = {
	    {events::Format::text,
	     "drop reason=arp-sender mac=02:c1:00:00:00:11 ip=192.168.1.201 "
	     "port=ra1 ifindex=6 bridge=br-lan_1 tick=1000 drops=3 held_back=2"},
	    {events::Format::json,
	     "{\"kind\":\"drop\",\"reason\":\"arp-sender\",\"mac\":\"02:c1:00:00:00:11\",\"ip\":"
	     "\"192.168.1.201\",\"ifindex\":6,\"port\":\"ra1\",\"bridge\":\"br-lan_1\",\"tick\":"
	     "1000,"
	     "\"drops\":3,\"held_back\":2}"},
	};
	for (const auto &c : cases) {
		std::ostringstream text, errors;
		const events::Output out{text, errors, c.format};
		const auto listener = events::Listener::open(events::daemon_channel(kDaemonPort), 0,
		                                             errors, events::Group::drops);
		ASSERT_TRUE(listener) << errors.str();
		daemon_->broadcast(client_message(1, "02:c0:00:00:00:10", "0.0.0.0"));
		daemon_->broadcast_to(1u << (DHCP_SNP_DROPS_GROUP - 1), drop_report_message());
		StopPipe stop;
		int status = -1;
		std::thread run([&] { status = listener->run(out, stop.read_end()); });
		stop.stop();
		run.join();
		EXPECT_EQ(status, 0);
		EXPECT_EQ(lines(text.str()), std::vector<std::string>{c.want});
		EXPECT_TRUE(errors.str().empty()) << errors.str();
	}
}

// read_drop_counters sends command 7 and decodes the totals and every port.
TEST_F(EventsClientTest, ReadDropCountersDecodesTheReply)
{
	std::optional<Request> got;
	std::thread peer([&] {
		got = daemon_->take_request();
		if (!got)
			return;
		Bytes reply(20 + 44 + 52);
		put32(reply, 0, static_cast<std::uint32_t>(reply.size()));
		put16(reply, 4, 27);
		reply[16] = DHCP_SNP_CMD_DROP_COUNTERS;
		reply[17] = 1;
		put16(reply, 20, 44);
		put16(reply, 22, DHCP_SNP_ATTR_DROP_TOTALS);
		const std::uint64_t totals[4] = {5, 1, 0, 2};
		std::memcpy(reply.data() + 24, totals, sizeof totals);
		put32(reply, 56, 1); // ports
		put16(reply, 64, 52);
		put16(reply, 66, DHCP_SNP_ATTR_DROP_PORT);
		put32(reply, 68, 6);
		put_text(reply, 72, "ra1");
		const std::uint64_t drops[3] = {0, 4, 9};
		std::memcpy(reply.data() + 68 + 24, drops, sizeof drops);
		daemon_->send_to(got->sender, reply);
		daemon_->send_to(got->sender, error_message(0, got->seq()));
	});
	const auto counters =
	    events::read_drop_counters(events::daemon_channel(kDaemonPort), errors_);
	peer.join();
	ASSERT_TRUE(got.has_value());
	ASSERT_EQ(got->bytes.size(), 20u);
	EXPECT_EQ(got->bytes[16], DHCP_SNP_CMD_DROP_COUNTERS);
	std::uint16_t flags;
	std::memcpy(&flags, got->bytes.data() + 6, 2);
	EXPECT_EQ(flags, NLM_F_REQUEST | NLM_F_ACK);
	ASSERT_TRUE(counters.has_value()) << errors_.str();
	EXPECT_EQ(counters->reports_sent, 5u);
	EXPECT_EQ(counters->reports_held_back, 1u);
	EXPECT_EQ(counters->events_lost, 2u);
	ASSERT_EQ(counters->ports.size(), 1u);
	EXPECT_EQ(counters->ports[0].port, "ra1");
	EXPECT_EQ(counters->ports[0].ifindex, 6u);
	EXPECT_EQ(counters->ports[0].drops, (std::array<std::uint64_t, 3>{0, 4, 9}));
}

} // namespace
