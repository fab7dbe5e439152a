// The option walk that DHCP handling and server learning share: which options
// it gives for messages shaped as clients must still read them (pads anywhere,
// option overload, no cookie, cut options, two message types), and what each
// of its two callers learns from the same message.
#include <functional>
#include <string>
#include <vector>

#include "inspect/dhcp_snp_dhcp.h"
#include "inspect/dhcp_snp_options.h"
#include "inspect_fixture.h"

namespace inspect_test {
namespace {

using Build = std::function<void(frames::DhcpFrame &)>;

constexpr int kMessageOffset = 14 + 20 + 8; // Ethernet, IPv4 and UDP headers

const std::vector<u8> kIdBytes = {54, 4, 192, 168, 1, 1};      // server identifier
const std::vector<u8> kLeaseBytes = {51, 4, 0, 0, 0x1c, 0x20}; // 7200 s

// The codes the walk gives for the message of a frame, in order.
std::string walked_codes(std::vector<u8> frame)
{
	sk_buff skb{};
	skb.head = skb.data = frame.data();
	skb.len = skb.end = static_cast<unsigned>(frame.size());
	const u32 udp_len =
	    static_cast<u32>(frame[kMessageOffset - 4] << 8 | frame[kMessageOffset - 3]);
	dhcp_snp_msg m{&skb, kMessageOffset, std::min<u32>(udp_len - 8, skb.len - kMessageOffset)};

	dhcp_snp_opt_walk w;
	dhcp_snp_opt o;
	std::string codes;
	dhcp_snp_opt_begin(&w, &m);
	while (dhcp_snp_opt_next(&w, &o)) {
		EXPECT_LE(o.data + o.len, m.len)
		    << "option " << int(o.code) << " beyond the message";
		codes += (codes.empty() ? "" : ",") + std::to_string(o.code);
	}
	EXPECT_EQ(dhcp_snp_opt_next(&w, &o), 0) << "an ended walk stays ended";
	return codes;
}

// A reply of kServer for kClient with your-address kClientIp, shaped by build.
std::vector<u8> reply(const Build &build)
{
	frames::DhcpFrame f;
	f.chaddr = kClient;
	f.src = kServer;
	f.yiaddr = kClientIp;
	f.type = 5; // server ports and BOOTREPLY, whatever the options say
	build(f);
	return f.build();
}

using OptionWalk = InspectHost;

TEST_F(OptionWalk, WhatEachCallerGets)
{
	const struct {
		const char *name;
		Build build;
		const char *codes; // what the walk gives
		bool bound;        // DHCP handling: the ACK binds kClient to kClientIp
		u32 ticks;         // its expiry less now
		bool server;       // server learning: 192.168.1.1 learned
	} cases[] = {
	    {"plain ACK", [](auto &f) { f.msg_type(5).server_id(kServerIp).lease(7200); },
	     "53,54,51", true, 900000, true},
	    {"one pad before option 53",
	     [](auto &f) { f.raw({0}).msg_type(5).server_id(kServerIp).lease(7200); }, "53,54,51",
	     true, 900000, true},
	    {"three pads before option 53",
	     [](auto &f) {
		     f.raw({0, 0, 0}).msg_type(5).server_id(kServerIp).lease(7200);
	     },
	     "53,54,51", true, 900000, true},
	    {"pads between and after the options",
	     [](auto &f) {
		     f.raw({0})
		         .msg_type(5)
		         .raw({0, 0})
		         .server_id(kServerIp)
		         .raw({0})
		         .lease(7200)
		         .raw({0, 0});
	     },
	     "53,54,51", true, 900000, true},
	    {"no magic cookie",
	     [](auto &f) {
		     f.cookie = {99, 130, 83, 98};
		     f.msg_type(5).server_id(kServerIp).lease(7200);
	     },
	     "", false, 0, false},
	    {"end stops the walk",
	     [](auto &f) { f.msg_type(5).server_id(kServerIp).raw({255}).raw(kLeaseBytes); },
	     "53,54", true, 3600000, true},
	    {"an option cut by the message end ends the walk",
	     [](auto &f) {
		     f.msg_type(5).server_id(kServerIp).raw({12, 200, 'p', 'c'}).lease(7200);
	     },
	     "53,54", true, 3600000, true},
	    {"option 53 cut by the UDP length",
	     [](auto &f) {
		     f.raw({0, 0}).msg_type(5);
		     f.udplen = 8 + 244;
	     },
	     "", false, 0, false},
	    {"overload: option 53 and the lease in file",
	     [](auto &f) {
		     f.raw({52, 1, 1}).server_id(kServerIp);
		     f.file = {53, 1, 5, 0, 51, 4, 0, 0, 0x1c, 0x20, 255};
	     },
	     "52,54,53,51", true, 900000, true},
	    {"overload of both: file, then sname",
	     [](auto &f) {
		     f.raw({0, 52, 1, 3});
		     f.file = {0, 53, 1, 5, 255};
		     f.sname = kIdBytes;
		     f.sname.insert(f.sname.end(), kLeaseBytes.begin(), kLeaseBytes.end());
	     },
	     "52,53,54,51", true, 900000, true},
	    {"overload of sname only: file not read",
	     [](auto &f) {
		     f.raw({52, 1, 2});
		     f.file = {53, 1, 2};
		     f.sname = {53, 1, 5};
	     },
	     "52,53", true, 3600000, false},
	    {"option 52 inside an overloaded field not followed",
	     [](auto &f) {
		     f.raw({52, 1, 1});
		     f.file = {52, 1, 2, 53, 1, 5, 255};
		     f.sname = kIdBytes;
	     },
	     "52,52,53", true, 3600000, false},
	    {"an option cut by the end of file ends the walk",
	     [](auto &f) {
		     f.raw({52, 1, 3}).server_id(kServerIp);
		     f.file.assign(126, 0);
		     f.file.insert(f.file.end(), {53, 1});
		     f.sname = {53, 1, 5};
	     },
	     "52,54", false, 0, false},
	    {"two message types: the first, ACK, counts",
	     [](auto &f) { f.msg_type(5).msg_type(2).server_id(kServerIp); }, "53,53,54", true,
	     3600000, true},
	    {"two message types: the first, OFFER, counts",
	     [](auto &f) { f.msg_type(2).msg_type(5).server_id(kServerIp).lease(7200); },
	     "53,53,54,51", false, 0, false},
	    {"a time of another length than 4 is no time",
	     [](auto &f) {
		     f.msg_type(5).opt(51, {0, 0, 0x1c, 0x20, 0}).server_id(kServerIp);
	     },
	     "53,51,54", true, 3600000, true},
	    {"a server identifier of another length than 4 is passed over",
	     [](auto &f) {
		     f.msg_type(5).opt(54, {192, 168, 1, 1, 0});
	     },
	     "53,54", true, 3600000, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		sim::advance(4 * DHCP_SNP_SERVER_TIMER_TICKS); // ages every server out
		events();
		const std::vector<u8> frame = reply(c.build);
		EXPECT_EQ(walked_codes(frame), c.codes);

		EXPECT_EQ(inject("eth1", frame), NF_ACCEPT);
		auto b = stored_binding(kClient);
		ASSERT_EQ(b.has_value(), c.bound);
		if (b) {
			EXPECT_EQ(b->ip, ip_word(kClientIp));
			EXPECT_EQ(b->expires, jiffies + c.ticks);
		}
		auto list = servers();
		ASSERT_EQ(list.size(), c.server ? 1u : 0u);
		if (c.server) {
			EXPECT_EQ(list[0].server_ip, ip_word(kServerIp));
		}
	}
}

} // namespace
} // namespace inspect_test
