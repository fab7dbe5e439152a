// DHCP message handling: the option walk, what each message type does to the
// binding table, and the expiry arithmetic.
#include <functional>
#include <string>
#include <vector>

#include "inspect/dhcp_snp_dhcp.h"
#include "inspect_fixture.h"

namespace inspect_test {
namespace {

using Build = std::function<void(frames::DhcpFrame &)>;

std::vector<u8> dhcp(const Mac &chaddr, const Build &build)
{
	frames::DhcpFrame f;
	f.chaddr = chaddr;
	build(f);
	return f.build();
}

// A DHCPACK for kClient from kServer with your-address kClientIp.
std::vector<u8> ack(const Build &options, const Mac &server = kServer,
                    const Ip4 &yiaddr = kClientIp)
{
	frames::DhcpFrame f;
	f.chaddr = kClient;
	f.src = server;
	f.yiaddr = yiaddr;
	f.type = 5;
	options(f);
	return f.build();
}

std::vector<u8> codes(int from, int count)
{
	std::vector<u8> out;
	for (int i = 0; i < count; i++)
		out.push_back(static_cast<u8>(from + i));
	return out;
}

std::string params_of(const dhcp_snp_entry &e)
{
	std::string out;
	for (u8 c : e.param_list) {
		if (!c)
			break;
		out += (out.empty() ? "" : ",") + std::to_string(c);
	}
	return out;
}

using DhcpTest = InspectHost;

// What DISCOVER and REQUEST teach about a client, option by option.
TEST_F(DhcpTest, OptionWalkOfClientMessages)
{
	const std::string long_name(100, 'h');
	const std::string long_vendor(40, 'v');
	std::vector<u8> id21, id30;
	for (int i = 0; i < 30; i++)
		(i < 21 ? id21 : id30).push_back(static_cast<u8>(0xa0 + i));
	id30.insert(id30.begin(), id21.begin(), id21.end());
	std::string id21_text;
	for (u8 b : id21) {
		char buf[4];
		std::snprintf(buf, sizeof buf, "%02x", b);
		id21_text += (id21_text.empty() ? "" : ":") + std::string(buf);
	}
	ASSERT_EQ(id21_text.size(), 62u);

	const struct {
		const char *name;
		const char *dev;
		Build build;
		bool bound;
		const char *host, *uid, *vendor;
		std::string params;
	} cases[] = {
	    {"discover with every text", "ra0",
	     [](auto &f) {
		     f.msg_type(1)
		         .hostname("pc-7")
		         .params({1, 3, 6})
		         .clientid({0x01, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff})
		         .vendor("MSFT 5.0");
	     },
	     true, "pc-7", "01:aa:bb:cc:dd:ee:ff", "NULL", "1,3,6"},
	    {"request stores the vendor class", "ra0",
	     [](auto &f) { f.msg_type(3).vendor("MSFT 5.0"); }, true, "NULL", "NULL", "MSFT 5.0",
	     ""},
	    {"discover without options", "ra0", [](auto &f) { f.msg_type(1); }, true, "NULL",
	     "NULL", "NULL", ""},
	    {"host name cut at 64", "ra0", [&](auto &f) { f.msg_type(1).hostname(long_name); },
	     true, "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh", "NULL",
	     "NULL", ""},
	    {"host name before option 53 counts", "ra0",
	     [](auto &f) { f.hostname("early").msg_type(1); }, true, "early", "NULL", "NULL", ""},
	    {"parameter list cut at 31", "ra0", [](auto &f) { f.msg_type(3).params(codes(1, 40)); },
	     true, "NULL", "NULL", "NULL",
	     "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31"},
	    {"vendor class cut at 31", "ra0", [&](auto &f) { f.msg_type(3).vendor(long_vendor); },
	     true, "NULL", "NULL", "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv", ""},
	    {"options before option 53 not counted", "ra0",
	     [](auto &f) {
		     f.params({1, 3}).clientid({0x01, 0x02}).vendor("early").msg_type(3);
	     },
	     true, "NULL", "NULL", "NULL", ""},
	    {"client identifier of length 0", "ra0", [](auto &f) { f.msg_type(1).clientid({}); },
	     true, "NULL", "NULL", "NULL", ""},
	    {"client identifier of 21 bytes", "ra0", [&](auto &f) { f.msg_type(1).clientid(id21); },
	     true, "NULL", id21_text.c_str(), "NULL", ""},
	    {"client identifier of 30 bytes keeps 21", "ra0",
	     [&](auto &f) { f.msg_type(1).clientid(id30); }, true, "NULL", id21_text.c_str(),
	     "NULL", ""},
	    // Control characters would forge listing rows or reach a terminal.
	    {"control characters in the host name", "ra0",
	     [](auto &f) { f.msg_type(1).hostname("pc\nrow 1.2.3.4\x1b[2J\x7f\x1f~"); }, true,
	     "pc?row 1.2.3.4?[2J??~", "NULL", "NULL", ""},
	    {"control characters in the vendor class", "ra0",
	     [](auto &f) { f.msg_type(3).vendor("a\tb\r\n\x01\x7f"); }, true, "NULL", "NULL",
	     "a?b????", ""},
	    {"host name ends at a NUL", "ra0",
	     [](auto &f) { f.msg_type(1).hostname(std::string("pc\0\nx", 5)); }, true, "pc", "NULL",
	     "NULL", ""},
	    // A pad is one byte with no length, as clients read it.
	    {"option 53 behind a pad", "ra0",
	     [](auto &f) {
		     f.type = 1;
		     f.raw({0x00, 0x35, 0x01, 0x01});
	     },
	     true, "NULL", "NULL", "NULL", ""},
	    {"discover from a wired port", "eth1", [](auto &f) { f.msg_type(1).hostname("pc"); },
	     false, "", "", "", ""},
	    {"request from a wired port", "eth1", [](auto &f) { f.msg_type(3); }, false, "", "", "",
	     ""},
	    {"DHCPDECLINE", "ra0", [](auto &f) { f.msg_type(4).hostname("pc"); }, false, "", "", "",
	     ""},
	    {"DHCPNAK", "ra0", [](auto &f) { f.msg_type(6); }, false, "", "", "", ""},
	    {"DHCPINFORM", "ra0", [](auto &f) { f.msg_type(8).hostname("pc"); }, false, "", "", "",
	     ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		events();
		const u32 now = jiffies;
		EXPECT_EQ(inject(c.dev, dhcp(kClient, c.build)), NF_ACCEPT);
		auto b = stored_binding(kClient);
		ASSERT_EQ(b.has_value(), c.bound);
		if (!b)
			continue;
		EXPECT_EQ(b->ip, 0u);
		EXPECT_EQ(b->type, DHCP_SNP_TYPE_DYNAMIC);
		EXPECT_EQ(b->expires, now + DHCP_SNP_DHCP_PENDING_TICKS);
		EXPECT_EQ(b->acked, 0);
		EXPECT_STREQ(b->dev_name, "ra0");
		EXPECT_EQ(b->ifindex, static_cast<u32>(kRa0));
		EXPECT_STREQ(b->host_name, c.host);
		EXPECT_STREQ(b->uid, c.uid);
		EXPECT_STREQ(b->vender_id, c.vendor);
		EXPECT_EQ(params_of(*b), c.params);
		auto ev = events();
		ASSERT_EQ(ev.size(), 1u);
		EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_CLIENT_ADD);
		EXPECT_STREQ(client_of(ev[0]).host_name, c.host);
	}
}

// A repeated DISCOVER leaves the binding alone; a REQUEST refreshes it and
// announces it only when a text changed.
TEST_F(DhcpTest, DiscoverKeepsRequestRefreshes)
{
	bind_client();
	const u32 first = stored_binding(kClient)->expires;
	sim::advance(1000);

	ASSERT_EQ(inject("ra0", dhcp(kClient, [](auto &f) { f.msg_type(1).hostname("pc-7"); })),
	          NF_ACCEPT);
	EXPECT_EQ(stored_binding(kClient)->expires, first);
	EXPECT_STREQ(stored_binding(kClient)->host_name, "NULL");
	EXPECT_TRUE(events().empty());

	ASSERT_EQ(inject("ra0", dhcp(kClient, [](auto &f) { f.msg_type(3); })), NF_ACCEPT);
	EXPECT_EQ(stored_binding(kClient)->expires, jiffies + DHCP_SNP_DHCP_PENDING_TICKS);
	EXPECT_TRUE(events().empty()) << "only the expiry changed";

	ASSERT_EQ(inject("ra0", dhcp(kClient, [](auto &f) { f.msg_type(3).hostname("pc-7"); })),
	          NF_ACCEPT);
	EXPECT_STREQ(stored_binding(kClient)->host_name, "pc-7");
	auto ev = events();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_CLIENT_UPDATE);
}

TEST(DhcpSecsToTicks, LimitedToTheSignedTickRange)
{
	const struct {
		u32 secs;
		u32 ticks;
	} cases[] = {
	    {0, 0},
	    {1, 250},
	    {7200, 1800000},
	    {8589934, 2147483500u},     // the largest that fits
	    {8589935, 0x7FFFFFFFu},     // one more second is limited
	    {0xFFFFFFFFu, 0x7FFFFFFFu}, // the infinite lease
	};
	for (const auto &c : cases)
		EXPECT_EQ(dhcp_snp_secs_to_ticks(c.secs), c.ticks) << c.secs << " s";
}

// The expiry a DHCPACK gives, from the order of its options; each case runs
// once far from and once just before the wrap of the tick counter.
TEST_F(DhcpTest, AckExpiry)
{
	const struct {
		const char *name;
		Build options;
		u32 ticks;        // expiry - now
		const char *host; // host name afterwards
	} cases[] = {
	    {"lease after option 53", [](auto &f) { f.msg_type(5).lease(7200); }, 900000, "NULL"},
	    {"T1 before the lease", [](auto &f) { f.msg_type(5).t1(1800).lease(7200); }, 450000,
	     "NULL"},
	    {"lease before T1", [](auto &f) { f.msg_type(5).lease(7200).t1(1800); }, 900000,
	     "NULL"},
	    {"lease before option 53", [](auto &f) { f.lease(7200).msg_type(5); }, 3600000, "NULL"},
	    {"neither time", [](auto &f) { f.msg_type(5); }, 3600000, "NULL"},
	    {"odd lease is halved down", [](auto &f) { f.msg_type(5).lease(3); }, 250, "NULL"},
	    {"infinite lease", [](auto &f) { f.msg_type(5).lease(0xFFFFFFFFu); }, 0x7FFFFFFF,
	     "NULL"},
	    {"infinite T1", [](auto &f) { f.msg_type(5).t1(0xFFFFFFFFu); }, 0x7FFFFFFF, "NULL"},
	    {"host name before the lease",
	     [](auto &f) { f.msg_type(5).hostname("pc").lease(7200); }, 900000, "pc"},
	    {"host name after the lease", [](auto &f) { f.msg_type(5).lease(7200).hostname("pc"); },
	     900000, "NULL"},
	    {"host name without times", [](auto &f) { f.msg_type(5).hostname("pc"); }, 3600000,
	     "pc"},
	    {"host name cut at 64", [](auto &f) { f.msg_type(5).hostname(std::string(100, 'h')); },
	     3600000, "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"},
	};
	for (u32 start : {1000u, 0xFFFFF000u}) {
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(start));
			dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
			bind_client();
			sim::set_jiffies(start);
			ASSERT_EQ(inject("eth1", ack(c.options)), NF_ACCEPT);
			auto b = stored_binding(kClient);
			ASSERT_TRUE(b.has_value());
			EXPECT_EQ(b->expires, start + c.ticks);
			EXPECT_EQ(b->ip, ip_word(kClientIp));
			EXPECT_EQ(b->acked, 1);
			EXPECT_STREQ(b->host_name, c.host);
			EXPECT_EQ(g_ip_zero_num, 0);
			// No server identifier or mask: no server event.
			auto ev = events();
			ASSERT_EQ(ev.size(), 1u);
			EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_CLIENT_UPDATE);
			EXPECT_EQ(client_of(ev[0]).acked, 1);
		}
	}
}

// An infinite lease gives the longest expiry that aging can still tell from
// the past: the binding survives a month of aging runs.
TEST_F(DhcpTest, InfiniteLeaseSurvivesAging)
{
	bind_client();
	ASSERT_EQ(inject("eth1", ack([](auto &f) { f.msg_type(5).lease(0xFFFFFFFFu); })),
	          NF_ACCEPT);
	sim::advance(30u * 24 * 3600 * HZ);
	auto b = stored_binding(kClient);
	ASSERT_TRUE(b.has_value());
	EXPECT_EQ(b->ip, ip_word(kClientIp));
}

// The address of a DHCPACK, and clients the acknowledgement cannot change.
TEST_F(DhcpTest, AckBindings)
{
	const Ip4 zero{0, 0, 0, 0};
	// An ACK of a DHCPINFORM carries no address: the expiry is refreshed and
	// the address kept.
	bind_client();
	ASSERT_EQ(inject("eth1", ack([](auto &f) { f.msg_type(5).lease(7200); })), NF_ACCEPT);
	events();
	ASSERT_EQ(inject("eth1", ack([](auto &f) { f.msg_type(5).lease(600); }, kServer, zero)),
	          NF_ACCEPT);
	EXPECT_EQ(stored_binding(kClient)->ip, ip_word(kClientIp));
	EXPECT_EQ(stored_binding(kClient)->expires, jiffies + 300u * HZ);

	// Without a binding, such an ACK creates an address-less one on the
	// server's port.
	dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
	events();
	ASSERT_EQ(inject("eth1", ack([](auto &f) { f.msg_type(5); }, kServer, zero)), NF_ACCEPT);
	auto b = stored_binding(kClient);
	ASSERT_TRUE(b.has_value());
	EXPECT_EQ(b->ip, 0u);
	EXPECT_EQ(b->acked, 1);
	EXPECT_STREQ(b->dev_name, "eth1");
	EXPECT_EQ(g_ip_zero_num, 1);

	// A static binding stays as it is; the server is still refreshed.
	dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
	events();
	add_static(kClient, {192, 168, 1, 50});
	ASSERT_EQ(
	    inject("eth1", ack([](auto &f) { f.msg_type(5).server_id(kServerIp).lease(7200); })),
	    NF_ACCEPT);
	b = stored_binding(kClient);
	EXPECT_EQ(b->type, DHCP_SNP_TYPE_STATIC);
	EXPECT_EQ(b->ip, ip_word({192, 168, 1, 50}));
	EXPECT_EQ(b->expires, 0u);
	auto ev = events();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_SERVER_ACK);
	EXPECT_EQ(servers().size(), 1u);
}

// A DHCPRELEASE removes the dynamic binding of its Ethernet source only on
// the port the binding was learned on (an ACK from the server's port does not
// move it) and only for the address the binding holds.
TEST_F(DhcpTest, ReleaseRemovesOnlyTheSendersOwnBinding)
{
	const Ip4 zero{0, 0, 0, 0};
	const struct {
		const char *name;
		bool static_binding;
		bool acked;       // the DHCPACK gave the binding kClientIp
		const char *port; // where the release enters
		Mac src;          // its Ethernet source
		Ip4 ciaddr;       // the address it gives back
		bool removed;
	} cases[] = {
	    {"its own port and address", false, true, "ra0", kClient, kClientIp, true},
	    {"another address", false, true, "ra0", kClient, {192, 168, 1, 77}, false},
	    {"no address", false, true, "ra0", kClient, zero, false},
	    {"address-less binding, no address", false, false, "ra0", kClient, zero, false},
	    {"the client's MAC and address from another port", false, true, "eth1", kClient,
	     kClientIp, false},
	    {"another client's release", false, true, "ra0", kClient2, kClientIp, false},
	    {"static binding", true, false, "ra0", kClient, kClientIp, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		if (c.static_binding) {
			add_static(kClient, kClientIp);
		} else {
			bind_client();
			if (c.acked) {
				ASSERT_EQ(
				    inject("eth1", ack([](auto &f) { f.msg_type(5).lease(7200); })),
				    NF_ACCEPT);
			}
		}
		events();
		frames::DhcpFrame f;
		f.chaddr = kClient;
		f.src = c.src;
		f.sip = c.ciaddr;
		f.ciaddr = c.ciaddr;
		f.dip = kServerIp;
		f.msg_type(7);
		EXPECT_EQ(inject(c.port, f.build()), NF_ACCEPT);
		EXPECT_EQ(stored_binding(kClient).has_value(), !c.removed);
		auto ev = events();
		ASSERT_EQ(ev.size(), c.removed ? 1u : 0u);
		if (c.removed) {
			EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_CLIENT_DEL);
		}
	}
}

// The UDP length decides how much of the message is walked; it never reaches
// beyond the bytes the frame holds.
TEST_F(DhcpTest, MessageLengthFromTheUdpLength)
{
	// Options: 53 1 1 (bytes 240..242), 12 2 "pc" (243..246), 255.
	const struct {
		const char *name;
		int udplen;
		size_t cut_to; // frame length; 0 keeps it whole
		bool bound;
		const char *host;
	} cases[] = {
	    {"whole message", -1, 0, true, "pc"},
	    {"length ends after option 53", 8 + 243, 0, true, "NULL"},
	    {"length ends inside the host name", 8 + 246, 0, true, "NULL"},
	    {"length ends after the host name", 8 + 247, 0, true, "pc"},
	    {"length ends before option 53's value", 8 + 242, 0, false, ""},
	    {"length below the header", 7, 0, false, ""},
	    {"length far beyond the frame", 0xFFFF, 14 + 20 + 8 + 247, true, "pc"},
	    {"length beyond a frame cut inside the host name", 0xFFFF, 14 + 20 + 8 + 246, true,
	     "NULL"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		frames::DhcpFrame f;
		f.chaddr = kClient;
		f.msg_type(1).hostname("pc");
		if (c.udplen >= 0)
			f.udplen = c.udplen;
		std::vector<u8> frame = f.build();
		if (c.cut_to)
			frame.resize(c.cut_to);
		EXPECT_EQ(inject("ra0", frame), NF_ACCEPT);
		auto b = stored_binding(kClient);
		ASSERT_EQ(b.has_value(), c.bound);
		if (b) {
			EXPECT_STREQ(b->host_name, c.host);
		}
	}
}

} // namespace
} // namespace inspect_test
