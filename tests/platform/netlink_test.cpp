// Netlink framing, sockets with receive-buffer limits, and the generic
// netlink dispatcher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace {

using Bytes = std::vector<u8>;

// Appends the value's bytes as they lie in memory, in host order and with no alignment between
// calls, so types passed here must have no padding of their own if the result is to be compared
// byte for byte.
template <typename T>
void put(Bytes &b, const T &v)
{
	const u8 *p = reinterpret_cast<const u8 *>(&v);
	b.insert(b.end(), p, p + sizeof v);
}

// Copies with memcpy, so `at` may be an unaligned offset. There is no bounds check: at + sizeof(T)
// must lie within b.
template <typename T>
T get(const Bytes &b, size_t at)
{
	T v;
	std::memcpy(&v, b.data() + at, sizeof v);
	return v;
}

struct genl_family family_of(unsigned int id, const char *name, unsigned int version)
{
	struct genl_family f = {};
	f.id = id;
	// The struct starts zeroed and at most GENL_NAMSIZ - 1 bytes are copied, so a longer name is
	// cut but stays terminated.
	std::strncpy(f.name, name, GENL_NAMSIZ - 1);
	f.version = version;
	return f;
}

class Netlink : public ::testing::Test {
protected:
	void SetUp() override { sim::reset(); }
	void TearDown() override
	{
		// The count is taken before the reset so that it sees what the test left behind. Derived
		// fixtures inherit this check, so an sk_buff must be freed or handed to a send in their
		// tests too.
		EXPECT_EQ(sim::live_allocations(), 0);
		sim::reset();
	}

	// One event message, built as the module builds its events.
	static struct sk_buff *event(const struct genl_family &f, u8 cmd, const Bytes &payload)
	{
		// The buffer is sized exactly. A 5-byte payload makes an attribute of 4 + 5 = 9 bytes,
		// padded to 12; with 4 for the generic header and 16 for the netlink header that is 32.
		unsigned int size = nlmsg_total_size(
		    GENL_HDRLEN + nla_total_size(static_cast<unsigned int>(payload.size())));
		struct sk_buff *skb = alloc_skb(size, GFP_ATOMIC);
		void *hdr = genlmsg_put(skb, 0, 0, &f, 0, cmd);
		EXPECT_NE(hdr, nullptr);
		EXPECT_EQ(nla_put(skb, 1, static_cast<int>(payload.size()), payload.data()), 0);
		genlmsg_end(skb, hdr);
		// The caller owns the result. Tests either free it or pass it to netlink_broadcast or
		// netlink_unicast, which take it over even when they return an error.
		return skb;
	}
};

} // namespace

TEST_F(Netlink, MessagesAreByteExactWithAttributesPaddedToFour)
{
	struct genl_family f = family_of(27, "DHCP_SNP", 1);
	struct Case {
		size_t payload;
		u32 total;
	};
	const Case cases[] = {{256, 280}, {80, 104}, {5, 32}, {0, 24}};
	for (const Case &c : cases) {
		Bytes payload(c.payload);
		// The cast wraps at i = 96, where 0xA0 + 96 becomes 0, so the 256-byte case carries each
		// byte value once.
		for (size_t i = 0; i < payload.size(); ++i)
			payload[i] = static_cast<u8>(0xA0 + i);
		struct sk_buff *skb = event(f, 4, payload);
		ASSERT_EQ(skb->len, c.total) << c.payload;

		Bytes want;
		put(want, nlmsghdr{c.total, 27, 0, 0, 0});
		put(want, genlmsghdr{4, 1, 0});
		// The attribute's length leaves out its padding: a 5-byte payload is recorded as 9
		// although it takes up 12 bytes. The message length in the first header does include the
		// padding.
		put(want, nlattr{static_cast<u16>(4 + c.payload), 1});
		want.insert(want.end(), payload.begin(), payload.end());
		want.resize(c.total, 0); // padding is zero
		EXPECT_EQ(Bytes(skb->data, skb->data + skb->len), want) << c.payload;
		kfree_skb(skb);
	}
}

TEST_F(Netlink, NoRoomAddsNothing)
{
	struct genl_family f = family_of(27, "DHCP_SNP", 1);
	// The two headers need 16 + 4 = 20 bytes, so 19 is one too few, and the failed put must leave
	// the length at 0 rather than keep half a header.
	struct sk_buff *skb = alloc_skb(19, GFP_ATOMIC);
	EXPECT_EQ(genlmsg_put(skb, 0, 0, &f, 0, 1), nullptr);
	EXPECT_EQ(skb->len, 0u);
	kfree_skb(skb);

	skb = alloc_skb(100, GFP_ATOMIC);
	// The arguments are port id 7, then sequence 9, but the header stores the sequence first: 9 is
	// read back at offset 8 and 7 at offset 12.
	void *hdr = genlmsg_put(skb, 7, 9, &f, NLM_F_MULTI, 6);
	ASSERT_NE(hdr, nullptr);
	EXPECT_EQ(static_cast<u8 *>(hdr) - skb->data, 20);
	u8 record[80] = {};
	// After the headers 80 of the 100 bytes are left. A 77-byte payload needs 4 + 77 = 81, padded
	// to 84, and is refused without touching the length; 76 needs exactly 80 and fills the buffer.
	EXPECT_EQ(nla_put(skb, 2, 77, record), -EMSGSIZE) << "80 bytes needed, 80 left is 4 short";
	EXPECT_EQ(skb->len, 20u);
	EXPECT_EQ(nla_put(skb, 2, 76, record), 0);
	genlmsg_end(skb, hdr);
	Bytes msg(skb->data, skb->data + skb->len);
	EXPECT_EQ(get<u32>(msg, 0), 100u);
	EXPECT_EQ(get<u16>(msg, 6), NLM_F_MULTI);
	EXPECT_EQ(get<u32>(msg, 8), 9u);
	EXPECT_EQ(get<u32>(msg, 12), 7u);
	kfree_skb(skb);
}

TEST_F(Netlink, FullReceiveBufferLosesTheMessage)
{
	struct genl_family f = family_of(27, "DHCP_SNP", 1);
	u32 roomy = sim::socket_open({.join_group = true});
	u32 small = sim::socket_open({.join_group = true, .rcvbuf = 300});
	u32 deaf = sim::socket_open({});
	// Port ids count up from 1000 after a reset, in the order the sockets are opened.
	EXPECT_EQ(roomy, 1000u);
	EXPECT_EQ(small, 1001u);
	Bytes record(256, 0x5A);

	EXPECT_EQ(netlink_broadcast(init_net.genl_sock, event(f, 1, record), 0, 2, 0), 0);
	// The second message is dropped for the small socket, since 280 + 280 exceeds its 300, yet the
	// broadcast still returns 0 because the roomy socket got its copy.
	EXPECT_EQ(netlink_broadcast(init_net.genl_sock, event(f, 1, record), 0, 2, 0), 0);
	EXPECT_EQ(sim::socket_recv(roomy).size(), 2u);
	EXPECT_EQ(sim::socket_recv(small).size(), 1u) << "560 queued bytes exceed 300";
	EXPECT_TRUE(sim::socket_recv(deaf).empty()) << "not in the group";

	// Once read, the small socket has room again; the sender is excluded.
	EXPECT_EQ(netlink_broadcast(init_net.genl_sock, event(f, 1, record), roomy, 2, 0), 0);
	EXPECT_TRUE(sim::socket_recv(roomy).empty());
	// Reading also empties the queue, which the first unicast below depends on.
	auto got = sim::socket_recv(small);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].size(), 280u);
	EXPECT_EQ(netlink_broadcast(init_net.genl_sock, event(f, 1, record), 0, 3, 0), -3)
	    << "nobody in group 3";

	struct Case {
		u32 portid;
		int result;
	};
	// The order matters, as nothing is read in between: the first 280 bytes fit in the small
	// socket and the next message gets -11 (EAGAIN). A socket outside the group can still be
	// reached by port id, and a port nobody has open gives -111 (ECONNREFUSED).
	const Case unicasts[] = {{small, 280}, {small, -11}, {deaf, 280}, {4242, -111}};
	for (const Case &c : unicasts)
		EXPECT_EQ(netlink_unicast(init_net.genl_sock, event(f, 6, record), c.portid, 1),
		          c.result)
		    << c.portid;
	sim::socket_close(small);
	EXPECT_EQ(netlink_unicast(init_net.genl_sock, event(f, 6, record), small, 1), -111);
}

namespace {

// A family whose handlers reply once and record what they saw.
struct Seen {
	int calls = 0;
	u32 snd_seq = 0;
	u32 snd_portid = 0;
	u32 skb_portid = 0;
	u16 type = 0;
	u8 cmd = 0;
};
// The handlers are plain functions without access to the fixture, so they share this record, the
// result to return and the family through globals. Dispatcher::SetUp sets all three afresh for
// each test.
Seen seen;
int doit_result = 0;
struct genl_family test_family;

// The reply goes out before the result is returned, so a failing handler still produces a reply,
// followed by the error message. The reply consists of the two headers alone.
int reply_doit(struct sk_buff *skb, struct genl_info *info)
{
	++seen.calls;
	seen.snd_seq = info->snd_seq;
	seen.snd_portid = info->snd_portid;
	seen.skb_portid = skb->portid;
	seen.type = info->nlhdr->nlmsg_type;
	seen.cmd = info->genlhdr->cmd;
	struct sk_buff *reply = alloc_skb(24, GFP_KERNEL);
	void *hdr = genlmsg_put(reply, 0, 0, &test_family, 0, 6);
	genlmsg_end(reply, hdr);
	netlink_unicast(init_net.genl_sock, reply, info->snd_portid, 1);
	return doit_result;
}

// Its presence is what counts: command 3 has a dump callback but no doit, so a plain request for
// it gets -95 (EOPNOTSUPP).
int dump_only(struct sk_buff *, void *)
{
	return 0;
}

// Command 1 is open to all sockets, 2 needs an admin socket and 3 can only be dumped. The same
// objects are registered again for each test, which works because sim::reset() runs in between.
struct genl_ops ops[] = {
    {1, 0, 0, nullptr, reply_doit, nullptr, nullptr, {}},
    {2, 0, GENL_ADMIN_PERM, nullptr, reply_doit, nullptr, nullptr, {}},
    {3, 0, 0, nullptr, nullptr, dump_only, nullptr, {}},
};

class Dispatcher : public Netlink {
protected:
	void SetUp() override
	{
		// The base reset has to come first, as it would otherwise wipe the registrations. The
		// family precedes its commands because genl_register_ops returns -ENOENT for an unknown
		// family.
		Netlink::SetUp();
		seen = {};
		doit_result = 0;
		test_family = family_of(30, "TEST", 2);
		ASSERT_EQ(genl_register_family(&test_family), 0);
		for (auto &op : ops)
			ASSERT_EQ(genl_register_ops(&test_family, &op), 0);
	}

	// Builds a 20-byte message, both headers and no attributes. The default pid 55 matches no open
	// socket, and the generic version is 1 although the family has version 2, so a test can tell
	// which value was used.
	static Bytes request(u16 type, u16 flags, u8 cmd, u32 seq = 7, u32 pid = 55)
	{
		Bytes b;
		put(b, nlmsghdr{20, type, flags, seq, pid});
		put(b, genlmsghdr{cmd, 1, 0});
		return b;
	}

	// The answers a socket got, in order: "reply", "ack" or "err<errno>".
	static std::string answers(u32 port, const Bytes &req)
	{
		std::string out;
		// Receiving drains the queue, so a later call for the same port sees only newer messages.
		// An empty queue yields an empty string.
		for (const Bytes &m : sim::socket_recv(port)) {
			if (!out.empty())
				out += " ";
			if (get<u16>(m, 4) != NLMSG_ERROR) {
				out += "reply";
				continue;
			}
			// An error message is a 16-byte header, a 4-byte error code and the 16-byte header of
			// the request, 36 in all. The code is therefore read at 16 and the copied header at
			// 20; code 0 is an ack.
			EXPECT_EQ(m.size(), 36u);
			EXPECT_EQ(get<u32>(m, 0), 36u);
			EXPECT_EQ(get<u16>(m, 6), 0);
			EXPECT_EQ(get<u32>(m, 8), get<u32>(req, 8))
			    << "the request's sequence number";
			EXPECT_EQ(get<u32>(m, 12), get<u32>(req, 12)) << "the request's port id";
			EXPECT_EQ(0, std::memcmp(m.data() + 20, req.data(), 16))
			    << "the request's header";
			int err = get<int>(m, 16);
			out += err ? "err" + std::to_string(err) : "ack";
		}
		return out;
	}
};

} // namespace

TEST_F(Dispatcher, AnswersRequestsAsTheKernelDoes)
{
	u32 admin = sim::socket_open({});
	u32 user = sim::socket_open({.admin = false});
	const u16 REQ = NLM_F_REQUEST;
	struct Case {
		const char *what;
		Bytes msg;
		bool as_admin;
		int result; // of the handler
		const char *answers;
		int calls;
	};
	// Success is acknowledged only when NLM_F_ACK is set, but an error is reported either way.
	// Without NLM_F_REQUEST the handler is not run, and an ack is still sent if asked for.
	const Case cases[] = {
	    {"plain request", request(30, REQ, 1), true, 0, "reply", 1},
	    {"ack asked", request(30, REQ | NLM_F_ACK, 1), true, 0, "reply ack", 1},
	    {"not a request", request(30, 0, 1), true, 0, "", 0},
	    {"not a request, ack asked", request(30, NLM_F_ACK, 1), true, 0, "ack", 0},
	    {"unknown family", request(99, REQ, 1), true, 0, "err-2", 0},
	    {"unknown command", request(30, REQ, 9), true, 0, "err-95", 0},
	    {"admin command, user", request(30, REQ | NLM_F_ACK, 2), false, 0, "err-1", 0},
	    {"admin command, user, no ack asked", request(30, REQ, 2), false, 0, "err-1", 0},
	    // The rights are the sending socket's, whatever port id the header names.
	    {"admin command, user naming the admin's port", request(30, REQ, 2, 7, admin), false, 0,
	     "err-1", 0},
	    {"open command, user", request(30, REQ | NLM_F_ACK, 1), false, 0, "reply ack", 1},
	    {"admin command, admin", request(30, REQ, 2), true, 0, "reply", 1},
	    {"dump flags", request(30, REQ | NLM_F_DUMP, 1), true, 0, "err-95", 0},
	    {"dump callback only", request(30, REQ, 3), true, 0, "err-95", 0},
	    {"handler fails", request(30, REQ, 1), true, -22, "reply err-22", 1},
	    {"handler fails, ack asked", request(30, REQ | NLM_F_ACK, 1), true, -12, "reply err-12",
	     1},
	    {"shorter than a header", Bytes(10, 0), true, 0, "", 0},
	};
	for (const Case &c : cases) {
		// The record and the result are shared by all cases, so both are set again before each
		// send.
		seen = {};
		doit_result = c.result;
		u32 port = c.as_admin ? admin : user;
		sim::socket_send(port, c.msg);
		EXPECT_EQ(answers(port, c.msg), c.answers) << c.what;
		EXPECT_EQ(seen.calls, c.calls) << c.what;
	}

	// A length beyond what was sent, or below a header, is ignored.
	Bytes lying = request(30, REQ | NLM_F_ACK, 1);
	// Overwrites the low byte of the length on a little-endian host; the upper bytes are already
	// 0. The message still has 20 bytes, so 200 claims too many and 8 is less than the 16-byte
	// header. Neither gets an answer, even with an ack asked for.
	lying[0] = 200;
	sim::socket_send(admin, lying);
	lying[0] = 8;
	sim::socket_send(admin, lying);
	EXPECT_EQ(answers(admin, lying), "");
	// A header without the generic header is refused as invalid.
	Bytes bare = request(30, REQ, 1);
	bare.resize(16);
	// The length is made to agree with the 16 bytes sent, so the framing is accepted and it is the
	// absent generic header that draws the error.
	bare[0] = 16;
	sim::socket_send(admin, bare);
	EXPECT_EQ(answers(admin, bare), "err-22");
}

TEST_F(Dispatcher, HandlerSeesTheRequestAndItsSender)
{
	u32 port = sim::socket_open({});
	sim::socket_send(port, request(30, NLM_F_REQUEST, 1, 4321, 99));
	// The handler has already run when socket_send returns, so the record can be checked without
	// waiting.
	EXPECT_EQ(seen.calls, 1);
	EXPECT_EQ(seen.snd_seq, 4321u);
	EXPECT_EQ(seen.snd_portid, port) << "the socket's port id, not the header's";
	EXPECT_EQ(seen.skb_portid, port);
	EXPECT_EQ(seen.type, 30);
	EXPECT_EQ(seen.cmd, 1);
	auto got = sim::socket_recv(port);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(get<u16>(got[0], 4), 30) << "reply of the test family";
	// Byte 16 is the command and byte 17 the version: 2 from the family, not the 1 in the request.
	EXPECT_EQ(got[0][17], 2) << "its version";
}

TEST_F(Dispatcher, AckThatDoesNotFitIsLost)
{
	// An ack takes 36 bytes, so it fits in 40 only while the queue is empty. The second message
	// lacks NLM_F_REQUEST, so no reply is queued ahead of its ack.
	u32 port = sim::socket_open({.rcvbuf = 40});
	Bytes req = request(30, NLM_F_REQUEST | NLM_F_ACK, 1);
	sim::socket_send(port, req);
	EXPECT_EQ(answers(port, req), "reply") << "24 + 36 bytes exceed 40";
	Bytes ack_only = request(30, NLM_F_ACK, 1);
	sim::socket_send(port, ack_only);
	EXPECT_EQ(answers(port, ack_only), "ack");
}

TEST_F(Dispatcher, RegistrationRules)
{
	EXPECT_EQ(sim::families_registered(), 1);
	struct genl_family same_id = family_of(30, "OTHER", 1);
	struct genl_family same_name = family_of(31, "TEST", 1);
	struct genl_family fresh = family_of(32, "FRESH", 1);
	EXPECT_EQ(genl_register_family(&same_id), -EEXIST);
	EXPECT_EQ(genl_register_family(&same_name), -EEXIST);
	// Makes one registration fail. The family then remains unknown, so its commands are refused
	// until the repeated registration succeeds.
	sim::fail_genl();
	EXPECT_LT(genl_register_family(&fresh), 0);
	EXPECT_EQ(sim::families_registered(), 1);
	EXPECT_EQ(genl_register_ops(&fresh, &ops[0]), -ENOENT) << "family not registered";
	EXPECT_EQ(genl_register_family(&fresh), 0);
	EXPECT_EQ(sim::stat().genl, 1);
	EXPECT_EQ(sim::families_registered(), 2);

	// A different object with the same command number. Adding compares the number, hence -EEXIST,
	// while removing looks for the very object, hence -ENOENT.
	struct genl_ops dup = {1, 0, 0, nullptr, reply_doit, nullptr, nullptr, {}};
	EXPECT_EQ(genl_register_ops(&test_family, &dup), -EEXIST);
	EXPECT_EQ(genl_unregister_ops(&test_family, &dup), -ENOENT);
	EXPECT_EQ(genl_unregister_ops(&test_family, &ops[0]), 0);

	u32 port = sim::socket_open({});
	Bytes req = request(30, NLM_F_REQUEST, 1);
	sim::socket_send(port, req);
	EXPECT_EQ(answers(port, req), "err-95") << "command 1 is gone";

	// Commands 2 and 3 are still registered and do not prevent this. Afterwards the error changes
	// from -95, unknown command, to -2, unknown family.
	EXPECT_EQ(genl_unregister_family(&test_family), 0);
	EXPECT_EQ(genl_unregister_family(&test_family), -ENOENT);
	sim::socket_send(port, req);
	EXPECT_EQ(answers(port, req), "err-2");
	EXPECT_EQ(genl_unregister_family(&fresh), 0);
	EXPECT_EQ(sim::families_registered(), 0);
}
