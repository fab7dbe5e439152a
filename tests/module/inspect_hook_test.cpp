// The bridge hook: frames judged only on the bytes they have, learning from
// ordinary IPv4 traffic, and the IP and ARP checks of secure ports.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "inspect_fixture.h"

namespace inspect_test {
namespace {

std::vector<u8> cut(std::vector<u8> frame, size_t len)
{
	frame.resize(len);
	return frame;
}

std::vector<u8> hex(const std::string &text)
{
	return frames::parse_hex(text).value();
}

class HookTest : public InspectHost {
protected:
	// Both checks on, enforcement running, ra0 secure.
	void enforce()
	{
		set_checks(1, 1);
		end_escape();
		set_secure({"ra0"});
	}

	static void clear_bindings() { dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY); }

	static void insert(const Mac &mac, const Ip4 &ip, u16 type)
	{
		dhcp_snp_entry key{};
		std::memcpy(key.mac, mac.data(), ETH_ALEN);
		key.ip = ip_word(ip);
		key.type = type;
		if (type == DHCP_SNP_TYPE_DYNAMIC) {
			key.ifindex = kRa0;
			std::strcpy(key.dev_name, "ra0");
			key.expires = jiffies + 100000;
		}
		ASSERT_EQ(dhcp_snp_anti_attack_insert(&key), 1);
	}

	static std::vector<u8> ipv4(const Mac &src, const Ip4 &sip, const Mac &dst = kEth1Mac,
	                            const Ip4 &dip = kServerIp)
	{
		frames::Ipv4Frame f;
		f.src = src;
		f.dst = dst;
		f.sip = sip;
		f.dip = dip;
		return f.build();
	}

	// UDP from kClient2 (10.0.0.9) between the given ports.
	static std::vector<u8> udp_of_client2(int sport, int dport)
	{
		frames::Ipv4Frame f;
		f.src = kClient2;
		f.sip = {10, 0, 0, 9};
		f.proto = 17;
		f.sport = sport;
		f.dport = dport;
		return f.build();
	}
};

// Each of these frames must pass and leave the binding table, its counters and
// the server list as they were, although both checks are on and ra0 is secure
// (an ordinary frame of an unknown client there would be learned and dropped),
// and an address-less binding of kClient waits for its address.
TEST_F(HookTest, MalformedFramesPassAndChangeNothing)
{
	enforce();
	bind_client();
	const Snapshot before = snapshot();

	frames::Ipv4Frame ip_to_client;
	ip_to_client.src = kServer;
	ip_to_client.dst = kClient;
	ip_to_client.sip = kServerIp;
	ip_to_client.dip = kClientIp;
	const std::vector<u8> from_new = ipv4(kClient2, {10, 0, 0, 9});

	frames::DhcpFrame discover;
	discover.chaddr = kClient2;
	discover.msg_type(1).hostname("x");
	frames::DhcpFrame short_udp = discover;
	short_udp.udplen = 7;
	frames::DhcpFrame bare;
	bare.chaddr = kClient2;
	bare.type = 1;
	bare.end = false;
	bare.pad = false; // a 240-byte message: no options
	frames::DhcpFrame type_cut = discover;
	type_cut.udplen = 8 + 242; // option 53's code and length, not its value

	frames::ArpFrame arp;
	arp.sha = kClient2;
	arp.spa = {10, 0, 0, 9};
	const std::vector<u8> arp_frame = arp.build();

	const struct {
		const char *name;
		const char *dev;
		std::vector<u8> frame;
	} cases[] = {
	    {"Ethernet header only", "ra0", cut(from_new, 14)},
	    {"IPv4 header one byte short", "ra0", cut(from_new, 14 + 19)},
	    {"IPv4 header one byte short, to the client", "eth1", cut(ip_to_client.build(), 33)},
	    {"UDP length field below 8", "ra0", short_udp.build()},
	    {"DHCP message of 240 bytes", "ra0", bare.build()},
	    {"UDP length ends inside option 53", "ra0", type_cut.build()},
	    {"frame ends inside option 53", "ra0", cut(discover.build(), 14 + 20 + 8 + 242)},
	    {"ARP header one byte short", "ra0", cut(arp_frame, 14 + 7)},
	    {"ARP sender MAC cut", "ra0", cut(arp_frame, 14 + 13)},
	    {"ARP sender address cut", "ra0", cut(arp_frame, 14 + 17)},
	    // bootp_asan.pcap: 90 of 65570 bytes; IPv4 total length 0xee17, UDP
	    // 16896 -> 68 with a length far beyond the frame.
	    {"bootp_asan.pcap", "eth1",
	     hex("000cfb49967ec0ffff80009d08004500ee179d0fe000fc1100ff1200000f6b5f5320"
	         "42000044e80005140000000d140000000d00ff6310ed00ffffffee0f4095000db658"
	         "8afa00100022000000221d0110002200000004000610")},
	    // bootp_asan-2.pcap: the same frame cut at 53 bytes.
	    {"bootp_asan-2.pcap", "eth1",
	     hex("000cfb49967ec0ffff80009d08004500ee179d0fe000fc1100ff1200000f6b5f5320"
	         "42000044e80005140000000d140000000d00ff")},
	    // hncp_dhcpv4data-oobr.pcap: IPv4 length 296, 65 bytes present.
	    {"hncp_dhcpv4data-oobr.pcap", "eth1",
	     hex("0100f8187b000020c0a0ab9d080045120128534be00030118e0f0102070080fd0060"
	         "07142027130300000025000206600714205a455048591efdffc200009d00f6f7fe00"
	         "9e720000071420ffffffff")},
	    // arp-too-long-tha.pcap: QinQ-tagged ARP with address lengths 14 and 4,
	    // 64 of 262144 bytes captured.
	    {"arp-too-long-tha.pcap", "ra0",
	     hex("30303030303030303030303088a830300806303008000e040001303030303030"
	         "3030303030303030303030303030303030303030303030303030303030303030")},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(inject(c.dev, c.frame), NF_ACCEPT);
		EXPECT_EQ(snapshot(), before);
		EXPECT_TRUE(events().empty());
	}
	EXPECT_EQ(stored_binding(kClient)->ip, 0u);
}

// Every prefix of a frame that is too short for what the frame acts on passes
// and changes nothing; the first prefix that holds it all acts.
TEST_F(HookTest, PrefixesActOnlyOnceTheirBytesArePresent)
{
	enforce();
	frames::DhcpFrame discover;
	discover.chaddr = kClient2;
	discover.msg_type(1);
	frames::ArpFrame arp;
	arp.sha = kClient2;
	arp.spa = {10, 0, 0, 9};
	std::vector<u8> ihl6 = ipv4(kClient2, {10, 0, 0, 9});
	ihl6[14] = 0x46; // a 24-byte header: 4 option bytes

	const struct {
		const char *name;
		std::vector<u8> frame;
		size_t acts_at;   // frame length from which the frame has an effect
		unsigned verdict; // the verdict from then on
		size_t from = 14; // the shortest prefix tried
	} cases[] = {
	    // Learned and then dropped by the IP check once the IPv4 header is whole.
	    {"IPv4 from a new client", ipv4(kClient2, {10, 0, 0, 9}), 14 + 20, NF_DROP},
	    // The address fields count as soon as they are there, whatever the
	    // header length says.
	    {"IPv4 with header options", ihl6, 14 + 20, NF_DROP},
	    // UDP cut before the end of its header is ordinary traffic: its
	    // addresses count as soon as they are there, whatever its ports.
	    {"UDP between other ports", udp_of_client2(1000, 2000), 14 + 20, NF_DROP},
	    {"UDP between the DHCP ports", udp_of_client2(68, 67), 14 + 20, NF_DROP},
	    // With its UDP header whole (shorter, it is the case above), learned
	    // once option 53's value byte (message offset 242) is there.
	    {"DHCPDISCOVER", discover.build(), 14 + 20 + 8 + 243, NF_ACCEPT, 14 + 20 + 8},
	    // Dropped once the sender address (ARP bytes 14..17) is there.
	    {"ARP request of an unbound sender", arp.build(), 14 + 18, NF_DROP},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		clear_bindings();
		events();
		const Snapshot before = snapshot();
		for (size_t len = c.from; len < c.acts_at; len++) {
			ASSERT_EQ(inject("ra0", cut(c.frame, len)), NF_ACCEPT) << "length " << len;
			ASSERT_EQ(snapshot(), before) << "length " << len;
		}
		std::vector<u8> whole = cut(c.frame, c.acts_at);
		EXPECT_EQ(inject("ra0", whole), c.verdict);
		if (c.verdict == NF_ACCEPT) {
			EXPECT_NE(snapshot(), before);
		}
	}
}

// An IPv4 header whose length field is below 5 words or claims more than the
// frame holds, or a UDP datagram cut inside its UDP header, still has its
// address fields: the frame is learned from and IP-checked like any other, and
// is never handled as DHCP or UDP.
TEST_F(HookTest, BadHeaderLengthIsOrdinaryTraffic)
{
	enforce();
	auto with_ihl = [](std::vector<u8> frame, u8 ihl) {
		frame[14] = static_cast<u8>(0x40 | ihl);
		return frame;
	};
	frames::Ipv4Frame icmp;
	icmp.src = kClient2;
	icmp.sip = {10, 0, 0, 9};
	icmp.len = 16; // a 36-byte datagram
	frames::DhcpFrame discover;
	discover.chaddr = kClient2;
	discover.sip = {10, 0, 0, 9};
	discover.msg_type(1);
	// A UDP datagram from the DHCP client port whose IPv4 length ends one
	// byte before the end of its UDP header, in a frame that ends there too.
	frames::Ipv4Frame udp;
	udp.src = kClient2;
	udp.sip = {10, 0, 0, 9};
	udp.proto = 17;
	udp.sport = 68;
	udp.dport = 67;
	udp.len = 7;

	const struct {
		const char *name;
		std::vector<u8> frame;
	} cases[] = {
	    {"UDP header one byte short", cut(udp.build(), 14 + 20 + 7)},
	    {"IHL 4", with_ihl(icmp.build(), 4)},
	    {"IHL 15 in 36 bytes", with_ihl(icmp.build(), 15)},
	    {"IHL 0", with_ihl(icmp.build(), 0)},
	    {"DHCPDISCOVER with IHL 4", with_ihl(discover.build(), 4)},
	    {"DHCPDISCOVER with IHL 15", with_ihl(cut(discover.build(), 14 + 36), 15)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		clear_bindings();
		events();
		EXPECT_EQ(inject("ra0", c.frame), NF_DROP);
		auto b = stored_binding(kClient2);
		ASSERT_TRUE(b.has_value()) << "not learned";
		EXPECT_EQ(b->ip, 0u);
		EXPECT_EQ(b->expires, jiffies + DHCP_SNP_TRAFFIC_LEARN_TICKS) << "learned as DHCP";
		EXPECT_STREQ(b->host_name, "NULL");
	}
	// The address fields need their 20 bytes.
	clear_bindings();
	EXPECT_EQ(inject("ra0", cut(with_ihl(icmp.build(), 4), 14 + 19)), NF_ACCEPT);
	EXPECT_EQ(stored_bindings(), 0);
}

// Server replies that DHCP handling does not see whole get the trusted-server
// check on their Ethernet source: the first fragment of a datagram to port 68
// (its options come later) and a BOOTREPLY to port 68 from a port other than
// 67. Nothing is learned from either; a later fragment has no UDP header and
// is ordinary traffic.
TEST_F(HookTest, RepliesDhcpCannotJudgeGetTheTrustedServerCheck)
{
	enforce();
	set_trusted({{"eth1", kServer}});
	add_static(kClient, kClientIp);
	auto offer = [](const Mac &src, int sport) {
		frames::DhcpFrame f;
		f.src = src;
		f.chaddr = kClient;
		f.yiaddr = kClientIp;
		f.sport = sport;
		f.msg_type(2).server_id(kServerIp).mask(kMask);
		return f.build();
	};
	// IPv4 flags and fragment offset (bytes 6-7 of the header).
	auto fragment = [](std::vector<u8> frame, u16 frag_off, size_t ip_payload) {
		frame[14 + 6] = static_cast<u8>(frag_off >> 8);
		frame[14 + 7] = static_cast<u8>(frag_off);
		return cut(frame, 14 + 20 + ip_payload);
	};
	frames::DhcpFrame request;
	request.src = kClient2;
	request.chaddr = kClient2;
	request.sport = 2000;
	request.dport = 68;
	request.msg_type(3);

	const struct {
		const char *name;
		const char *dev;
		std::vector<u8> frame;
		unsigned verdict;
	} cases[] = {
	    {"first fragment, untrusted", "eth1", fragment(offer(kServer2, 67), 0x2000, 48),
	     NF_DROP},
	    {"first fragment, trusted", "eth1", fragment(offer(kServer, 67), 0x2000, 48),
	     NF_ACCEPT},
	    {"first fragment from port 2000", "eth1", fragment(offer(kServer2, 2000), 0x2000, 48),
	     NF_DROP},
	    {"first fragment, port without entries", "eth2",
	     fragment(offer(kServer2, 67), 0x2000, 48), NF_ACCEPT},
	    {"second fragment, untrusted", "eth1", fragment(offer(kServer2, 67), 6, 200),
	     NF_ACCEPT},
	    {"whole reply from port 1067, untrusted", "eth1", offer(kServer2, 1067), NF_DROP},
	    {"whole reply from port 1067, trusted", "eth1", offer(kServer, 1067), NF_ACCEPT},
	    {"BOOTREQUEST to port 68", "eth1", request.build(), NF_ACCEPT},
	    // Once a UDP header is only in the first fragment, a later one is
	    // ordinary traffic: learned and IP-checked on the secure port.
	    // (its bytes at the UDP position read 68 -> 67).
	    {"later fragment on a secure port", "ra0", fragment(udp_of_client2(68, 67), 6, 28),
	     NF_DROP},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(inject(c.dev, c.frame), c.verdict);
		EXPECT_TRUE(servers().empty()) << "a server was learned";
	}
	EXPECT_TRUE(stored_binding(kClient2).has_value()) << "the later fragment was not learned";
	EXPECT_EQ(stored_bindings(), 2);

	// During the escape time every server is trusted.
	dhcp_snp_filter_begin_time = jiffies + 1000;
	EXPECT_EQ(inject("eth1", fragment(offer(kServer2, 67), 0x2000, 48)), NF_ACCEPT);
	EXPECT_EQ(inject("eth1", offer(kServer2, 1067)), NF_ACCEPT);
}

// Where the port trusts servers, a reply to the client port from any other
// source is dropped whatever its message says, and teaches nothing; the
// trusted server's same replies pass, and a port without entries refuses none.
TEST_F(HookTest, ServerRepliesRefusedWhateverTheirOptions)
{
	set_trusted({{"eth1", kServer}});
	end_escape();
	using Shape = std::function<void(frames::DhcpFrame &)>;
	const struct {
		const char *name;
		Shape shape;
	} replies[] = {
	    {"OFFER", [](auto &f) { f.msg_type(2); }},
	    {"OFFER behind a pad", [](auto &f) { f.raw({0}).msg_type(2); }},
	    {"ACK behind three pads",
	     [](auto &f) {
		     f.raw({0, 0, 0}).msg_type(5).lease(7200);
	     }},
	    {"NAK", [](auto &f) { f.msg_type(6); }},
	    {"NAK behind a pad", [](auto &f) { f.raw({0}).msg_type(6); }},
	    {"BOOTP reply without option 53", [](auto &f) { f.type = 2; }},
	    {"unknown message type", [](auto &f) { f.msg_type(200); }},
	    {"wrong magic cookie",
	     [](auto &f) {
		     f.cookie = {1, 2, 3, 4};
		     f.msg_type(5);
	     }},
	    {"option 53 in file behind option 52",
	     [](auto &f) {
		     f.type = 5;
		     f.raw({52, 1, 1});
		     f.file = {53, 1, 5};
	     }},
	    {"option 53 in sname behind option 52",
	     [](auto &f) {
		     f.type = 5;
		     f.raw({52, 1, 2});
		     f.sname = {53, 1, 2};
	     }},
	    {"a client's message type from the server port",
	     [](auto &f) {
		     f.msg_type(3);
		     f.sport = 67;
		     f.dport = 68;
	     }},
	};
	const struct {
		const char *port;
		Mac src;
		unsigned verdict;
	} senders[] = {
	    {"eth1", kServer2, NF_DROP},
	    {"eth1", kServer, NF_ACCEPT},
	    {"eth2", kServer2, NF_ACCEPT},
	};
	for (const auto &who : senders) {
		for (const auto &r : replies) {
			SCOPED_TRACE(std::string(r.name) + " on " + who.port);
			clear_bindings();
			add_static(kClient, kClientIp);
			sim::advance(4 * DHCP_SNP_SERVER_TIMER_TICKS);
			events();
			frames::DhcpFrame f;
			f.src = who.src;
			f.chaddr = kClient2;
			f.yiaddr = kClientIp;
			f.server_id(kServerIp);
			r.shape(f);
			const Snapshot before = snapshot();
			EXPECT_EQ(inject(who.port, f.build()), who.verdict);
			if (who.verdict == NF_DROP) {
				EXPECT_EQ(snapshot(), before);
				EXPECT_TRUE(events().empty());
			}
		}
	}
}

// A DHCP datagram that the IP check drops teaches nothing: neither a new
// client nor new texts for a bound one.
TEST_F(HookTest, DhcpDroppedByTheIpCheckTeachesNothing)
{
	enforce();
	insert(kClient, kClientIp, DHCP_SNP_TYPE_DYNAMIC);
	events();
	const Snapshot before = snapshot();
	for (const auto &[mac, type] :
	     {std::pair{kClient2, 1}, std::pair{kClient, 3}, std::pair{kClient, 7}}) {
		SCOPED_TRACE(type);
		frames::DhcpFrame f;
		f.chaddr = mac;
		f.sip = {10, 9, 9, 9};
		f.ciaddr = kClientIp;
		f.msg_type(type).hostname("spoof");
		EXPECT_EQ(inject("ra0", f.build()), NF_DROP);
		EXPECT_EQ(snapshot(), before);
		EXPECT_TRUE(events().empty());
	}
	EXPECT_STREQ(stored_binding(kClient)->host_name, "NULL");
}

// ARP and IPv4 behind one or two VLAN tags are checked like untagged frames;
// a third tag is not looked behind.
TEST_F(HookTest, TaggedFramesAreCheckedLikeUntaggedOnes)
{
	enforce();
	add_static(kClient, kClientIp);
	auto tagged = [](std::vector<u8> frame, std::vector<u16> tpids) {
		std::vector<u8> tags;
		for (u16 tpid : tpids) {
			const u8 tag[4] = {static_cast<u8>(tpid >> 8), static_cast<u8>(tpid), 0x00,
			                   0x0a};
			tags.insert(tags.end(), tag, tag + 4);
		}
		frame.insert(frame.begin() + 12, tags.begin(), tags.end());
		return frame;
	};
	auto arp = [](const Ip4 &spa) {
		frames::ArpFrame a;
		a.sha = kClient;
		a.spa = spa;
		a.tpa = kServerIp;
		return a.build();
	};
	const Ip4 spoofed{192, 168, 1, 99};
	const struct {
		const char *name;
		std::vector<u8> frame;
		unsigned verdict;
	} cases[] = {
	    {"ARP, 802.1Q", tagged(arp(spoofed), {0x8100}), NF_DROP},
	    {"ARP, 802.1ad", tagged(arp(spoofed), {0x88a8}), NF_DROP},
	    {"ARP, 802.1ad and 802.1Q", tagged(arp(spoofed), {0x88a8, 0x8100}), NF_DROP},
	    {"ARP, two 802.1Q", tagged(arp(spoofed), {0x8100, 0x8100}), NF_DROP},
	    {"bound ARP, two tags", tagged(arp(kClientIp), {0x88a8, 0x8100}), NF_ACCEPT},
	    {"ARP, three tags", tagged(arp(spoofed), {0x88a8, 0x8100, 0x8100}), NF_ACCEPT},
	    {"ARP, tag cut", cut(tagged(arp(spoofed), {0x88a8, 0x8100}), 14 + 3), NF_ACCEPT},
	    {"IPv4, 802.1Q", tagged(ipv4(kClient, spoofed), {0x8100}), NF_DROP},
	    {"IPv4, two tags", tagged(ipv4(kClient, spoofed), {0x88a8, 0x8100}), NF_DROP},
	    {"bound IPv4, two tags", tagged(ipv4(kClient, kClientIp), {0x88a8, 0x8100}), NF_ACCEPT},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(inject("ra0", c.frame), c.verdict);
	}
}

// A frame without a network header, or whose Ethernet header is not all
// there, passes untouched.
TEST_F(HookTest, FramesWithoutHeadersPass)
{
	enforce();
	const std::vector<u8> frame = ipv4(kClient2, {10, 0, 0, 9});
	sk_buff skb{};
	std::vector<u8> buf = frame;
	skb.head = skb.data = buf.data() + 14;
	skb.len = static_cast<unsigned>(buf.size() - 14);
	skb.end = skb.len;
	skb.protocol = cpu_to_be16(ETH_P_IP);
	skb.dev = sim::find_device("ra0");
	const struct nf_hook_state state = {
	    .hook = NF_BR_PRE_ROUTING, .pf = NFPROTO_BRIDGE, .in = skb.dev, .net = &init_net};

	const struct {
		const char *name;
		unsigned char *mac;
		unsigned char *network;
	} cases[] = {
	    {"no network header", buf.data(), nullptr},
	    {"no Ethernet header", nullptr, buf.data() + 14},
	    {"Ethernet header 13 bytes", buf.data() + 1, buf.data() + 14},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		skb.mac_header = c.mac;
		skb.network_header = c.network;
		EXPECT_EQ(dhcp_snp_hook_func(nullptr, &skb, &state),
		          static_cast<unsigned>(NF_ACCEPT));
		EXPECT_EQ(stored_bindings(), 0);
	}
	// The same buffer with both headers in place is inspected (and dropped).
	skb.mac_header = buf.data();
	skb.network_header = buf.data() + 14;
	EXPECT_EQ(dhcp_snp_hook_func(nullptr, &skb, &state), static_cast<unsigned>(NF_DROP));
}

// Binding kinds the check tables start from.
enum class Bound { None, Exact, OtherIp, AddrLess, Static };

struct CheckCase {
	const char *name;
	int sw;          // the check's switch
	bool enforcing;  // escape time over
	bool secure;     // the receiving port is secure
	Bound bound;     // binding of kClient before the frame
	const char *dev; // receiving port
	std::vector<u8> frame;
	unsigned verdict;
};

class CheckTest : public HookTest {
protected:
	void prepare(const CheckCase &c, bool ip_check)
	{
		clear_bindings();
		set_checks(ip_check ? c.sw : 0, ip_check ? 0 : c.sw);
		dhcp_snp_filter_begin_time = c.enforcing ? jiffies.load() : jiffies.load() + 1000;
		set_secure(c.secure ? std::vector<std::string>{c.dev} : std::vector<std::string>{});
		switch (c.bound) {
		case Bound::None:
			break;
		case Bound::Exact:
			insert(kClient, kClientIp, DHCP_SNP_TYPE_DYNAMIC);
			break;
		case Bound::OtherIp:
			insert(kClient, {192, 168, 1, 77}, DHCP_SNP_TYPE_DYNAMIC);
			break;
		case Bound::AddrLess:
			insert(kClient, {0, 0, 0, 0}, DHCP_SNP_TYPE_DYNAMIC);
			break;
		case Bound::Static:
			insert(kClient, kClientIp, DHCP_SNP_TYPE_STATIC);
			break;
		}
		events();
	}
};

TEST_F(CheckTest, IpCheckTruthTable)
{
	const Ip4 zero{0, 0, 0, 0};
	frames::Ipv4Frame udp67;
	udp67.src = kClient;
	udp67.sip = kClientIp;
	udp67.proto = 17;
	udp67.sport = 67;
	udp67.dport = 67;
	// DHCP from kClient with the given source address and message type.
	auto dhcp = [](const Ip4 &sip, int type) {
		frames::DhcpFrame d;
		d.chaddr = kClient;
		d.sip = sip;
		d.msg_type(type);
		return d.build();
	};
	const Ip4 foreign{192, 168, 1, 99};
	std::vector<u8> first_fragment = dhcp(foreign, 2);
	first_fragment[14 + 6] = 0x20; // more fragments, offset 0
	const std::vector<u8> f = ipv4(kClient, kClientIp);

	const CheckCase cases[] = {
	    {"all conditions, no binding", 1, true, true, Bound::None, "ra0", f, NF_DROP},
	    {"bound to the source address", 1, true, true, Bound::Exact, "ra0", f, NF_ACCEPT},
	    {"bound to another address", 1, true, true, Bound::OtherIp, "ra0", f, NF_DROP},
	    {"static binding", 1, true, true, Bound::Static, "ra0", f, NF_ACCEPT},
	    {"address-less binding, source 0.0.0.0", 1, true, true, Bound::AddrLess, "ra0",
	     ipv4(kClient, zero), NF_ACCEPT},
	    // On a wireless port the frame's own learning makes the binding first.
	    {"no binding, source 0.0.0.0, wireless", 1, true, true, Bound::None, "ra0",
	     ipv4(kClient, zero), NF_ACCEPT},
	    {"no binding, source 0.0.0.0, wired", 1, true, true, Bound::None, "eth1",
	     ipv4(kClient, zero), NF_DROP},
	    {"address-less binding, real source", 1, true, true, Bound::AddrLess, "ra0", f,
	     NF_DROP},
	    {"switch off", 0, true, true, Bound::None, "ra0", f, NF_ACCEPT},
	    {"switch at 7", 7, true, true, Bound::None, "ra0", f, NF_DROP},
	    {"escape time", 1, false, true, Bound::None, "ra0", f, NF_ACCEPT},
	    {"port not secure", 1, true, false, Bound::None, "ra0", f, NF_ACCEPT},
	    {"UDP 67 to 67 is ordinary", 1, true, true, Bound::None, "ra0", udp67.build(), NF_DROP},
	    // To the server port: from 0.0.0.0 or from the sender's bound address.
	    {"DHCPDISCOVER from 0.0.0.0", 1, true, true, Bound::None, "ra0", dhcp(zero, 1),
	     NF_ACCEPT},
	    {"DHCPDISCOVER from a foreign address", 1, true, true, Bound::None, "ra0",
	     dhcp(foreign, 1), NF_DROP},
	    {"DHCPREQUEST from the bound address", 1, true, true, Bound::Exact, "ra0",
	     dhcp(kClientIp, 3), NF_ACCEPT},
	    {"DHCPREQUEST from another address", 1, true, true, Bound::OtherIp, "ra0",
	     dhcp(foreign, 3), NF_DROP},
	    {"DHCPRELEASE from another address", 1, true, true, Bound::OtherIp, "ra0",
	     dhcp(foreign, 7), NF_DROP},
	    {"DHCPDISCOVER from a foreign address, check off", 0, true, true, Bound::None, "ra0",
	     dhcp(foreign, 1), NF_ACCEPT},
	    {"DHCPDISCOVER from a foreign address, port not secure", 1, true, false, Bound::None,
	     "ra0", dhcp(foreign, 1), NF_ACCEPT},
	    // From the server port: as any frame.
	    {"server reply from 0.0.0.0", 1, true, true, Bound::None, "ra0", dhcp(zero, 2),
	     NF_DROP},
	    {"server reply from a foreign address", 1, true, true, Bound::OtherIp, "ra0",
	     dhcp(foreign, 5), NF_DROP},
	    {"server reply from the bound address", 1, true, true, Bound::Exact, "ra0",
	     dhcp(kClientIp, 2), NF_ACCEPT},
	    {"first fragment of a server reply", 1, true, true, Bound::None, "ra0", first_fragment,
	     NF_DROP},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		prepare(c, true);
		EXPECT_EQ(inject(c.dev, c.frame), c.verdict);
	}
}

TEST_F(CheckTest, ArpCheckTruthTable)
{
	auto arp = [](auto change) {
		frames::ArpFrame a;
		a.sha = kClient;
		a.spa = kClientIp;
		a.tpa = kServerIp;
		change(a);
		return a.build();
	};
	auto same = [](frames::ArpFrame &) {};
	const std::vector<u8> f = arp(same);

	const CheckCase cases[] = {
	    {"all conditions, no binding", 1, true, true, Bound::None, "ra0", f, NF_DROP},
	    {"bound to the sender address", 1, true, true, Bound::Exact, "ra0", f, NF_ACCEPT},
	    {"bound to another address", 1, true, true, Bound::OtherIp, "ra0", f, NF_DROP},
	    {"static binding", 1, true, true, Bound::Static, "ra0", f, NF_ACCEPT},
	    {"probe with an address-less binding", 1, true, true, Bound::AddrLess, "ra0",
	     arp([](frames::ArpFrame &a) {
		     a.spa = {0, 0, 0, 0};
	     }),
	     NF_ACCEPT},
	    // ARP teaches nothing, so a probe of an unknown sender is dropped.
	    {"probe without a binding", 1, true, true, Bound::None, "ra0",
	     arp([](frames::ArpFrame &a) {
		     a.spa = {0, 0, 0, 0};
	     }),
	     NF_DROP},
	    // Replies are checked as requests are; none comes from 0.0.0.0.
	    {"reply, no binding", 1, true, true, Bound::None, "ra0",
	     arp([](frames::ArpFrame &a) { a.op = 2; }), NF_DROP},
	    {"reply of the bound sender", 1, true, true, Bound::Exact, "ra0",
	     arp([](frames::ArpFrame &a) { a.op = 2; }), NF_ACCEPT},
	    {"reply, bound to another address", 1, true, true, Bound::OtherIp, "ra0",
	     arp([](frames::ArpFrame &a) { a.op = 2; }), NF_DROP},
	    {"reply from 0.0.0.0 with an address-less binding", 1, true, true, Bound::AddrLess,
	     "ra0", arp([](frames::ArpFrame &a) {
		     a.op = 2;
		     a.spa = {0, 0, 0, 0};
	     }),
	     NF_DROP},
	    {"reply from 0.0.0.0, port not secure", 1, true, false, Bound::None, "ra0",
	     arp([](frames::ArpFrame &a) {
		     a.op = 2;
		     a.spa = {0, 0, 0, 0};
	     }),
	     NF_ACCEPT},
	    {"reply, switch off", 0, true, true, Bound::None, "ra0",
	     arp([](frames::ArpFrame &a) { a.op = 2; }), NF_ACCEPT},
	    {"reply, escape time", 1, false, true, Bound::None, "ra0",
	     arp([](frames::ArpFrame &a) { a.op = 2; }), NF_ACCEPT},
	    {"reply, port not secure", 1, true, false, Bound::None, "ra0",
	     arp([](frames::ArpFrame &a) { a.op = 2; }), NF_ACCEPT},
	    {"another operation", 1, true, true, Bound::None, "ra0",
	     arp([](frames::ArpFrame &a) { a.op = 3; }), NF_ACCEPT},
	    {"protocol type not IPv4", 1, true, true, Bound::None, "ra0",
	     arp([](frames::ArpFrame &a) { a.ptype = 0x86dd; }), NF_ACCEPT},
	    {"hardware type not the port's", 1, true, true, Bound::None, "ra0",
	     arp([](frames::ArpFrame &a) { a.htype = 6; }), NF_ACCEPT},
	    {"switch off", 0, true, true, Bound::None, "ra0", f, NF_ACCEPT},
	    {"escape time", 1, false, true, Bound::None, "ra0", f, NF_ACCEPT},
	    {"port not secure", 1, true, false, Bound::None, "ra0", f, NF_ACCEPT},
	    // The sender fields decide; the Ethernet source is not looked at.
	    {"bound sender, other Ethernet source", 1, true, true, Bound::Exact, "ra0",
	     arp([](frames::ArpFrame &a) { a.src = kClient2; }), NF_ACCEPT},
	    {"unbound sender, bound Ethernet source", 1, true, true, Bound::Exact, "ra0",
	     arp([](frames::ArpFrame &a) {
		     a.sha = kClient2;
		     a.src = kClient;
	     }),
	     NF_DROP},
	    // The sender address lies behind the port's 6-byte addresses, whatever
	    // the header's length field says.
	    {"header address length ignored", 1, true, true, Bound::Exact, "ra0",
	     arp([](frames::ArpFrame &a) { a.hlen = 4; }), NF_ACCEPT},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		prepare(c, false);
		EXPECT_EQ(inject(c.dev, c.frame), c.verdict);
		EXPECT_EQ(events().size(), 0u) << "an ARP frame changed the table";
	}
}

// The first frame of a wireless client makes an address-less binding that
// expires 60 s later; later frames neither renew nor announce it.
TEST_F(HookTest, WirelessTrafficLearnsTheMacOnce)
{
	sim::advance(1000);
	ASSERT_EQ(inject("ra0", ipv4(kClient, kClientIp)), NF_ACCEPT);
	auto b = stored_binding(kClient);
	ASSERT_TRUE(b.has_value());
	EXPECT_EQ(b->ip, 0u);
	EXPECT_EQ(b->type, DHCP_SNP_TYPE_DYNAMIC);
	EXPECT_EQ(b->expires, 1000u + DHCP_SNP_TRAFFIC_LEARN_TICKS);
	EXPECT_EQ(b->ifindex, static_cast<u32>(kRa0));
	EXPECT_STREQ(b->dev_name, "ra0");
	EXPECT_STREQ(b->bridge_name, "br-lan_1");
	EXPECT_STREQ(b->vlan, "1");
	EXPECT_EQ(g_ip_zero_num, 1);
	auto ev = events();
	ASSERT_EQ(ev.size(), 1u);
	EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_CLIENT_ADD);
	EXPECT_EQ(ev[0].len, 280u);

	sim::advance(500);
	ASSERT_EQ(inject("ra0", ipv4(kClient, kClientIp)), NF_ACCEPT);
	EXPECT_EQ(stored_binding(kClient)->expires, 1000u + DHCP_SNP_TRAFFIC_LEARN_TICKS);
	EXPECT_TRUE(events().empty());

	// A wired client is not learned from its traffic.
	ASSERT_EQ(inject("eth1", ipv4(kClient2, {10, 0, 0, 2})), NF_ACCEPT);
	EXPECT_FALSE(stored_binding(kClient2).has_value());
}

// An address-less binding takes the destination address of the first frame
// addressed to it from a non-wireless port.
TEST_F(HookTest, AddressLearnedFromTrafficToTheClient)
{
	const Ip4 zero{0, 0, 0, 0};
	const struct {
		const char *name;
		bool static_binding; // kClient's address-less binding is static
		const char *dev;
		Mac dst;
		Ip4 dip;
		Ip4 learned; // kClient's address afterwards
	} cases[] = {
	    {"to the client from the wired port", false, "eth1", kClient, kClientIp, kClientIp},
	    {"destination 0.0.0.0", false, "eth1", kClient, zero, zero},
	    {"to the broadcast address", false, "eth1", kBroadcast, kClientIp, zero},
	    {"to the client from a wireless port", false, "ra0", kClient, kClientIp, zero},
	    {"static binding", true, "eth1", kClient, kClientIp, zero},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		clear_bindings();
		if (c.static_binding)
			add_static(kClient, zero);
		else
			bind_client();
		const u32 before = stored_binding(kClient)->expires;
		events();
		sim::advance(100);

		ASSERT_EQ(inject(c.dev, ipv4(kServer, kServerIp, c.dst, c.dip)), NF_ACCEPT);
		auto b = stored_binding(kClient);
		ASSERT_TRUE(b.has_value());
		EXPECT_EQ(b->ip, ip_word(c.learned));
		auto ev = events();
		std::erase_if(ev, [](const ReceivedEvent &e) {
			return std::memcmp(client_of(e).mac, kClient.data(), ETH_ALEN) != 0;
		});
		if (b->ip != 0) {
			EXPECT_EQ(b->expires, jiffies + DHCP_SNP_ADDR_LEARN_TICKS);
			EXPECT_EQ(b->ifindex, static_cast<u32>(kRa0))
			    << "only address and expiry change";
			EXPECT_EQ(g_ip_zero_num, 0);
			ASSERT_EQ(ev.size(), 1u);
			EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_CLIENT_UPDATE);
			EXPECT_STREQ(client_of(ev[0]).ip_str, "192.168.1.10");
		} else {
			EXPECT_EQ(b->expires, before);
			EXPECT_TRUE(ev.empty());
		}
	}

	// Once it has an address, later frames change nothing (another client
	// still waits for its address, so the lookup is made).
	clear_bindings();
	bind_client();
	bind_client(kClient2);
	ASSERT_EQ(inject("eth1", ipv4(kServer, kServerIp, kClient, kClientIp)), NF_ACCEPT);
	events();
	ASSERT_EQ(inject("eth1", ipv4(kServer, kServerIp, kClient, {192, 168, 1, 55})), NF_ACCEPT);
	EXPECT_EQ(stored_binding(kClient)->ip, ip_word(kClientIp));
	EXPECT_TRUE(events().empty());
}

} // namespace
} // namespace inspect_test
