// DHCP server learning: records from offers and acknowledgements, their
// events and aging, and the trusted-server policy on both.
#include <functional>
#include <string>
#include <vector>

#include "inspect_fixture.h"
#include "intf/dhcp_snp_join.h"

namespace inspect_test {
namespace {

using Build = std::function<void(frames::DhcpFrame &)>;

// A reply of type `type` from server to client, with the options build adds
// after option 53.
std::vector<u8> reply(int type, const Build &build, const Mac &server = kServer,
                      const Mac &client = kClient)
{
	frames::DhcpFrame f;
	f.chaddr = client;
	f.src = server;
	f.yiaddr = kClientIp;
	f.msg_type(type);
	build(f);
	return f.build();
}

void full(frames::DhcpFrame &f)
{
	f.server_id(kServerIp).mask(kMask).lease(7200);
}

std::vector<ReceivedEvent> server_events(std::vector<ReceivedEvent> ev)
{
	std::erase_if(ev, [](const ReceivedEvent &e) {
		return e.cmd != DHCP_SNP_CMD_SERVER_OFFER && e.cmd != DHCP_SNP_CMD_SERVER_ACK;
	});
	return ev;
}

std::string mac_text(const Server &s)
{
	return TEXT(s.mac_str);
}

using ServerTest = InspectHost;

TEST_F(ServerTest, OfferToABoundClientLearnsTheServer)
{
	bind_client();
	ASSERT_EQ(inject("eth1", reply(2, full)), NF_ACCEPT);

	auto list = servers();
	ASSERT_EQ(list.size(), 1u);
	const Server &s = list[0];
	EXPECT_EQ(std::memcmp(s.mac, kServer.data(), ETH_ALEN), 0);
	EXPECT_EQ(s.server_ip, ip_word(kServerIp));
	EXPECT_EQ(TEXT(s.server_ip_str), "192.168.1.1");
	EXPECT_EQ(TEXT(s.mask_str), "255.255.255.0");
	EXPECT_EQ(mac_text(s), "00:11:22:33:44:55");
	EXPECT_EQ(TEXT(s.vlan), "1");
	EXPECT_EQ(s.age, 0u);

	auto ev = events();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_SERVER_OFFER);
	EXPECT_EQ(ev[0].len, 104u);
	EXPECT_EQ(ev[0].attr_type, DHCP_SNP_ATTR_PAYLOAD);
	ASSERT_EQ(ev[0].record.size(), sizeof(Server));
	EXPECT_EQ(std::memcmp(ev[0].record.data(), &s, sizeof(Server)), 0)
	    << "the event carries the stored record, reserved bytes zero";
}

// Which offers teach a server, and what the record holds.
TEST_F(ServerTest, OfferCases)
{
	enum class Client { None, Dynamic, Static };
	const Ip4 zero{0, 0, 0, 0};
	const struct {
		const char *name;
		Client client;
		Mac chaddr;
		const char *port;
		Build build;
		bool learned;
		Ip4 server_ip;
		const char *ip_str, *mask_str;
	} cases[] = {
	    {"unbound client", Client::None, kClient, "eth1", full, false, zero, "", ""},
	    {"static client", Client::Static, kClient, "eth1", full, true, kServerIp, "192.168.1.1",
	     "255.255.255.0"},
	    {"to the port's own address", Client::None, kEth1Mac, "eth1", full, true, kServerIp,
	     "192.168.1.1", "255.255.255.0"},
	    {"to another port's address", Client::None, kEth1Mac, "eth2", full, false, zero, "",
	     ""},
	    {"server identifier only", Client::Dynamic, kClient, "eth1",
	     [](auto &f) { f.server_id(kServerIp); }, true, kServerIp, "192.168.1.1", ""},
	    {"mask only", Client::Dynamic, kClient, "eth1", [](auto &f) { f.mask(kMask); }, true,
	     zero, "", "255.255.255.0"},
	    {"neither", Client::Dynamic, kClient, "eth1", [](auto &f) { f.lease(60); }, false, zero,
	     "", ""},
	    {"later server identifier wins", Client::Dynamic, kClient, "eth1",
	     [](auto &f) {
		     f.server_id({10, 0, 0, 1}).server_id(kServerIp);
	     },
	     true, kServerIp, "192.168.1.1", ""},
	    // A pad is one byte: the server identifier right behind it counts.
	    {"server identifier behind a pad",
	     Client::Dynamic,
	     kClient,
	     "eth1",
	     [](auto &f) {
		     f.raw({0x00, 54, 4, 10, 0, 0, 1});
	     },
	     true,
	     {10, 0, 0, 1},
	     "10.0.0.1",
	     ""},
	    // An address is four bytes: an option of another length is passed over.
	    {"length byte of 2", Client::Dynamic, kClient, "eth1",
	     [](auto &f) {
		     f.raw({54, 2, 192, 168, 0, 0});
	     },
	     false, zero, "", ""},
	    {"length byte of 6", Client::Dynamic, kClient, "eth1",
	     [](auto &f) {
		     f.raw({54, 6, 192, 168, 1, 1, 0xaa, 0xbb}).mask(kMask);
	     },
	     true, zero, "", "255.255.255.0"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		sim::advance(4 * DHCP_SNP_SERVER_TIMER_TICKS); // ages every record out
		ASSERT_TRUE(servers().empty());
		if (c.client == Client::Dynamic)
			bind_client();
		else if (c.client == Client::Static)
			add_static(kClient, kClientIp);
		events();

		EXPECT_EQ(inject(c.port, reply(2, c.build, kServer, c.chaddr)), NF_ACCEPT);
		auto list = servers();
		ASSERT_EQ(list.size(), c.learned ? 1u : 0u);
		EXPECT_EQ(server_events(events()).size(), c.learned ? 1u : 0u);
		if (!c.learned)
			continue;
		EXPECT_EQ(list[0].server_ip, ip_word(c.server_ip));
		EXPECT_EQ(TEXT(list[0].server_ip_str), c.ip_str);
		EXPECT_EQ(TEXT(list[0].mask_str), c.mask_str);
	}
}

// Offers whose server identifier is cut by the end of the message learn
// nothing; the bytes beyond are never read.
TEST_F(ServerTest, OfferOptionCutByTheMessageEnd)
{
	bind_client();
	// 53 1 2 at 240..242, 54 4 a b c d at 243..248.
	for (int udplen : {8 + 243, 8 + 245, 8 + 248}) {
		SCOPED_TRACE(udplen);
		frames::DhcpFrame f;
		f.chaddr = kClient;
		f.src = kServer;
		f.msg_type(2).server_id(kServerIp);
		f.udplen = udplen;
		EXPECT_EQ(inject("eth1", f.build()), NF_ACCEPT);
		EXPECT_TRUE(servers().empty());
	}
	frames::DhcpFrame whole;
	whole.chaddr = kClient;
	whole.src = kServer;
	whole.msg_type(2).server_id(kServerIp);
	whole.udplen = 8 + 249;
	EXPECT_EQ(inject("eth1", whole.build()), NF_ACCEPT);
	EXPECT_EQ(servers().size(), 1u);
}

// A repeated offer replaces the record: age 0, at the head, announced again.
TEST_F(ServerTest, RepeatedOfferReplacesTheRecord)
{
	bind_client();
	ASSERT_EQ(inject("eth1", reply(2, full, kServer)), NF_ACCEPT);
	ASSERT_EQ(inject("eth1", reply(2, full, kServer2)), NF_ACCEPT);
	sim::advance(5000); // the first aging run
	auto list = servers();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(mac_text(list[0]), "00:11:22:33:44:66") << "newest first";
	EXPECT_EQ(list[1].age, 1u);
	events();

	ASSERT_EQ(inject("eth1", reply(2, full, kServer)), NF_ACCEPT);
	list = servers();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(mac_text(list[0]), "00:11:22:33:44:55");
	EXPECT_EQ(list[0].age, 0u);
	EXPECT_EQ(list[1].age, 1u);
	auto ev = events();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_SERVER_OFFER);
}

TEST_F(ServerTest, OneRecordPerLabel)
{
	bind_client();
	ASSERT_EQ(inject("eth1", reply(2, full)), NF_ACCEPT);
	ASSERT_EQ(inject("eth2", reply(2, full)), NF_ACCEPT);
	ASSERT_EQ(inject("eth1", reply(2, full)), NF_ACCEPT);
	auto list = servers();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(TEXT(list[0].vlan), "1");
	EXPECT_EQ(TEXT(list[1].vlan), "2");
}

// An acknowledgement refreshes the stored record in place and announces its
// own values.
TEST_F(ServerTest, AckRefreshesTheRecord)
{
	const Ip4 mask16{255, 255, 0, 0};
	const struct {
		const char *name;
		Build build;
		const char *stored_ip, *stored_mask; // the record afterwards
		const char *event_ip, *event_mask;   // the event's record
	} cases[] = {
	    {"same values", full, "192.168.1.1", "255.255.255.0", "192.168.1.1", "255.255.255.0"},
	    {"without a mask", [](auto &f) { f.server_id(kServerIp); }, "192.168.1.1",
	     "255.255.255.0", "192.168.1.1", ""},
	    {"without a server identifier", [&](auto &f) { f.mask(mask16); }, "0.0.0.0",
	     "255.255.0.0", "", "255.255.0.0"},
	    {"new server identifier",
	     [](auto &f) {
		     f.server_id({192, 168, 1, 2});
	     },
	     "192.168.1.2", "255.255.255.0", "192.168.1.2", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		sim::advance(4 * DHCP_SNP_SERVER_TIMER_TICKS);
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		bind_client();
		ASSERT_EQ(inject("eth1", reply(2, full, kServer)), NF_ACCEPT);
		ASSERT_EQ(inject("eth1", reply(2, full, kServer2)), NF_ACCEPT);
		sim::advance(DHCP_SNP_SERVER_TIMER_TICKS); // one aging run: age 1
		events();

		ASSERT_EQ(inject("eth1", reply(5, c.build, kServer)), NF_ACCEPT);
		auto list = servers();
		ASSERT_EQ(list.size(), 2u);
		EXPECT_EQ(mac_text(list[1]), "00:11:22:33:44:55") << "keeps its place";
		EXPECT_EQ(list[1].age, 0u);
		EXPECT_EQ(list[0].age, 1u);
		EXPECT_EQ(TEXT(list[1].server_ip_str), c.stored_ip);
		EXPECT_EQ(TEXT(list[1].mask_str), c.stored_mask);
		auto ev = server_events(events());
		ASSERT_EQ(ev.size(), 1u);
		EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_SERVER_ACK);
		const Server sent = server_of(ev[0]);
		EXPECT_EQ(TEXT(sent.server_ip_str), c.event_ip);
		EXPECT_EQ(TEXT(sent.mask_str), c.event_mask);
		EXPECT_EQ(sent.age, 0u);
	}
}

// Any acknowledgement that passes the trust check learns its server, bound
// client or not.
TEST_F(ServerTest, AckFromAnUnknownServerLearnsIt)
{
	bind_client(kClient2);
	ASSERT_EQ(inject("eth1", reply(2, full, kServer, kClient2)), NF_ACCEPT);
	events();
	ASSERT_EQ(inject("eth1", reply(5, full, kServer2, kClient)), NF_ACCEPT);
	auto list = servers();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(mac_text(list[0]), "00:11:22:33:44:66");
	auto ev = server_events(events());
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_SERVER_ACK);
}

// Server aging runs 5000 ticks after load and every 75000 ticks after; a
// record goes at its fourth run without being refreshed, without an event.
TEST_F(ServerTest, Aging)
{
	const struct {
		const char *name;
		u32 learned;   // tick of the offer
		u32 refreshed; // tick of an acknowledgement, 0 for none
		u32 gone;      // tick of the run that removes it
	} cases[] = {
	    {"learned just before a run", 4999, 0, 230000},
	    {"learned just after a run", 5001, 0, 305000},
	    {"refreshed after three runs", 4999, 155001, 455000},
	};
	add_static(kClient, kClientIp);
	u32 base = 0; // every case starts on a tick that is 0 modulo the run cycle
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		sim::advance(base + c.learned - jiffies);
		ASSERT_EQ(inject("eth1", reply(2, full)), NF_ACCEPT);
		if (c.refreshed) {
			sim::advance(base + c.refreshed - jiffies);
			ASSERT_EQ(inject("eth1", reply(5, full)), NF_ACCEPT);
		}
		events();
		sim::advance(base + c.gone - 1 - jiffies);
		ASSERT_EQ(servers().size(), 1u);
		sim::advance(1);
		EXPECT_TRUE(servers().empty());
		EXPECT_TRUE(server_events(events()).empty());
		base += 600000; // a multiple of 75000 past the last removal
	}
}

// The trusted-server policy on offers and acknowledgements, suspended until
// the escape time (600000 ticks after load) is over; the load tick is chosen
// so that the counter also wraps in between.
class TrustTest : public ServerTest, public ::testing::WithParamInterface<u32> {
protected:
	TrustTest() { load_at = GetParam(); }
};

TEST_P(TrustTest, UntrustedRepliesDroppedOnlyAfterTheEscapeTime)
{
	set_trusted({{"eth1", kServer}});
	const struct {
		const char *name;
		u32 at; // ticks after load
		bool enforced;
	} times[] = {
	    {"right after load", 1, false},
	    {"past the tick 2^32", 0x10005, false},
	    {"last tick of the escape time", 599999, false},
	    {"end of the escape time", 600000, true},
	    {"later", 700000, true},
	};
	for (const auto &t : times) {
		sim::advance(load_at + t.at - jiffies);
		const struct {
			const char *name;
			const char *port;
			int type;
			Mac server;
			bool dropped;
		} replies[] = {
		    {"trusted offer", "eth1", 2, kServer, false},
		    {"trusted ack", "eth1", 5, kServer, false},
		    {"untrusted offer", "eth1", 2, kServer2, t.enforced},
		    {"untrusted ack", "eth1", 5, kServer2, t.enforced},
		    {"untrusted offer on a port without entries", "eth2", 2, kServer2, false},
		};
		for (const auto &r : replies) {
			SCOPED_TRACE(std::string(t.name) + ": " + r.name);
			dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
			bind_client();
			const Snapshot before = snapshot();

			EXPECT_EQ(inject(r.port, reply(r.type, full, r.server)),
			          r.dropped ? NF_DROP : NF_ACCEPT);
			auto ev = events();
			if (r.dropped) {
				EXPECT_EQ(snapshot(), before);
				EXPECT_EQ(stored_binding(kClient)->ip, 0u);
				EXPECT_TRUE(ev.empty());
				continue;
			}
			ev = server_events(ev);
			ASSERT_EQ(ev.size(), 1u);
			EXPECT_EQ(std::memcmp(server_of(ev[0]).mac, r.server.data(), ETH_ALEN), 0);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(LoadTicks, TrustTest, ::testing::Values(0u, 0xFFFF0000u));

} // namespace
} // namespace inspect_test

namespace inspect_test {
namespace {

// The list holds at most 64 servers of one label and 256 in all: a server
// beyond that is neither learned nor announced and its reply keeps its
// verdict, while the servers already known are refreshed and age as before.
TEST_F(ServerTest, ListIsCappedPerLabelAndInAll)
{
	// br-lan_3 to br-lan_5 with one wired port each: labels 3 to 5.
	for (int n = 3; n <= 5; n++) {
		add_dev("br-lan_" + std::to_string(n), 10 * n);
		add_port("eth" + std::to_string(n), 10 * n + 1, "br-lan_" + std::to_string(n));
	}
	sim::advance(DHCP_SNP_JOIN_TIMER_TICKS); // the deferred joins
	add_static(kClient, kClientIp);
	auto server = [](unsigned i) {
		return Mac{0x00, 0x55, 0x00, 0x00, static_cast<u8>(i >> 8), static_cast<u8>(i)};
	};
	unsigned next = 0;
	// Replies of type `type` from new servers on a port: how many were announced.
	auto learn_new = [&](const char *port, unsigned count, int type) {
		for (unsigned i = 0; i < count; i++)
			EXPECT_EQ(inject(port, reply(type, full, server(next++))), NF_ACCEPT);
		return server_events(events()).size();
	};

	EXPECT_EQ(learn_new("eth1", 70, 5), 64u) << "label 1";
	EXPECT_EQ(servers().size(), 64u);
	// A known server of the full label is refreshed and announced.
	EXPECT_EQ(inject("eth1", reply(5, full, server(0))), NF_ACCEPT);
	EXPECT_EQ(server_events(events()).size(), 1u);

	EXPECT_EQ(learn_new("eth2", 64, 5), 64u) << "label 2";
	EXPECT_EQ(learn_new("eth3", 64, 5), 64u) << "label 3";
	EXPECT_EQ(learn_new("eth4", 64, 2), 64u) << "label 4";
	EXPECT_EQ(servers().size(), 256u);
	EXPECT_EQ(TEXT(servers().front().vlan), "4");
	EXPECT_EQ(learn_new("eth5", 3, 2), 0u) << "the list is full";
	EXPECT_EQ(servers().size(), 256u);

	// Aging empties the list; then servers are learned again.
	sim::advance(4 * DHCP_SNP_SERVER_TIMER_TICKS + 5000);
	EXPECT_TRUE(servers().empty());
	EXPECT_EQ(learn_new("eth5", 2, 2), 2u);
}

} // namespace
} // namespace inspect_test
