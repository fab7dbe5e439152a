// Frames into the bridge hooks: the socket buffer the hooks get, which
// frames enter at all, and the verdicts counted per device.
#include <cstring>
#include <string>
#include <vector>

#include "live/frames.h"
#include "live/read_section.h"
#include "live_support.h"
#include "platform/byteorder.h"
#include "platform/netfilter.h"
#include "platform/packet.h"
#include "platform/skbuff.h"

namespace {

using Bytes = std::vector<u8>;

// What the test hook saw of the last frame.
struct Seen {
	// Stays 0 when no frame reached the hook, which is how a refused frame is told from one that
	// entered.
	int calls = 0;
	long mac_offset = -1;     // mac_header - head
	long network_offset = -1; // network_header - head, -1 when none
	long data_offset = -1;    // data - head
	unsigned len = 0;
	u16 protocol = 0; // host order
	std::string dev;
	bool in_is_dev = false;
};

// Shared by the hook and the tests because the hook ignores its private pointer. It must be
// cleared before each case, or values of the previous frame would pass for new ones.
Seen seen;

// Drops ARP, accepts everything else.
unsigned int test_hook(void *, struct sk_buff *skb, const struct nf_hook_state *state)
{
	++seen.calls;
	seen.mac_offset = skb->mac_header ? skb->mac_header - skb->head : -1;
	// A null header pointer is recorded as -1, since 0 is a valid offset.
	seen.network_offset = skb->network_header ? skb->network_header - skb->head : -1;
	seen.data_offset = skb->data - skb->head;
	seen.len = skb->len;
	seen.protocol = be16_to_cpu(skb->protocol);
	seen.dev = skb->dev ? skb->dev->name : "";
	seen.in_is_dev = state->in == skb->dev;
	// ARP gets the other verdict so that one hook can feed both the accepted and the dropped
	// counter.
	return seen.protocol == ETH_P_ARP ? NF_DROP : NF_ACCEPT;
}

const struct nf_hook_ops test_ops = {
    .hook = test_hook, .pf = NFPROTO_BRIDGE, .hooknum = NF_BR_PRE_ROUTING, .priority = -240};

// Filler of 0xab with the ethertype in network order at bytes 12 and 13, so ETH_P_ARP (0x0806)
// becomes 08 06. Below 14 bytes the ethertype argument is ignored.
Bytes frame(u16 ethertype, size_t total)
{
	Bytes f(total, 0xab);
	if (total >= ETH_HLEN) {
		f[12] = static_cast<u8>(ethertype >> 8);
		f[13] = static_cast<u8>(ethertype);
	}
	return f;
}

// master is the ifindex of the bridge the device belongs to, 0 for none.
live::LinkState link(int ifindex, const char *name, int master = 0, bool bridge = false)
{
	live::LinkState l;
	l.ifindex = ifindex;
	l.name = name;
	l.type = 1;
	l.up = true;
	l.master = master;
	l.is_bridge = bridge;
	return l;
}

class FrameEntry : public ::testing::Test {
protected:
	void SetUp() override
	{
		seen = {};
		// ra0 and eth0 name ifindex 2 as master, which makes them ports of br0; lo has no master
		// and stands for a device outside the bridge.
		table.reconcile({link(2, "br0", 0, true), link(3, "ra0", 2), link(4, "eth0", 2),
		                 link(5, "lo")});
		ASSERT_EQ(nf_register_net_hook(&init_net, &test_ops), 0);
	}
	void TearDown() override { nf_unregister_net_hook(&init_net, &test_ops); }

	// Must be declared before the frame service, which is constructed from it.
	live::DeviceTable table{nullptr};
	live::FrameService frames{table};
};

TEST_F(FrameEntry, AFrameOfAPortEntersTheHooksAsTheSimulatorBuildsIt)
{
	// With a full header, data moves past its 14 bytes: 342 leaves a len of 328, and 14 leaves 0.
	// The 10-byte frame keeps data at head, its whole length and protocol 0.
	struct {
		const char *what;
		Bytes bytes;
		long network_offset;
		long data_offset;
		unsigned len;
		u16 protocol;
	} const cases[] = {
	    {"IPv4", frame(ETH_P_IP, 342), 14, 14, 328, ETH_P_IP},
	    {"ARP", frame(ETH_P_ARP, 42), 14, 14, 28, ETH_P_ARP},
	    {"only an Ethernet header", frame(0x86dd, 14), 14, 14, 0, 0x86dd},
	    {"shorter than an Ethernet header", frame(0, 10), -1, 0, 10, 0},
	};
	for (const auto &c : cases) {
		seen = {};
		// True means the frame entered, not that it was accepted: the ARP case is dropped and
		// still expects true.
		EXPECT_TRUE(frames.enter(0, 3, c.bytes)) << c.what;
		ASSERT_EQ(seen.calls, 1) << c.what;
		EXPECT_EQ(seen.mac_offset, 0) << c.what;
		EXPECT_EQ(seen.network_offset, c.network_offset) << c.what;
		EXPECT_EQ(seen.data_offset, c.data_offset) << c.what;
		EXPECT_EQ(seen.len, c.len) << c.what;
		EXPECT_EQ(seen.protocol, c.protocol) << c.what;
		EXPECT_EQ(seen.dev, "ra0") << c.what;
		EXPECT_TRUE(seen.in_is_dev) << c.what;
	}
}

TEST_F(FrameEntry, OnlyFramesOfBridgePortsEnter)
{
	struct {
		const char *what;
		int ifindex;
		bool enters;
	} const cases[] = {
	    {"a port", 4, true},
	    {"the bridge itself", 2, false},
	    {"a device in no bridge", 5, false},
	    {"an unknown device", 99, false},
	};
	for (const auto &c : cases) {
		seen = {};
		EXPECT_EQ(frames.enter(0, c.ifindex, frame(ETH_P_IP, 60)), c.enters) << c.what;
		EXPECT_EQ(seen.calls, c.enters ? 1 : 0) << c.what;
	}
}

TEST_F(FrameEntry, VerdictsAreCountedPerDevice)
{
	EXPECT_EQ(live::format_verdicts(frames.counts()),
	          "verdicts: no frame entered a bridge port\n");
	for (int i = 0; i < 3; ++i)
		frames.enter(0, 3, frame(ETH_P_IP, 60));
	frames.enter(0, 3, frame(ETH_P_ARP, 42));
	frames.enter(7, 4, frame(ETH_P_ARP, 42)); // a worker number beyond the workers counts too
	frames.enter(0, 5, frame(ETH_P_ARP, 42)); // not a port: not counted
	// Only devices that a frame entered through are listed, so br0 and lo are absent.
	auto counts = frames.counts();
	ASSERT_EQ(counts.size(), 2u);
	EXPECT_EQ(counts[0].device, "ra0");
	EXPECT_EQ(counts[0].accepted, 3u);
	EXPECT_EQ(counts[0].dropped, 1u);
	EXPECT_EQ(counts[1].device, "eth0");
	EXPECT_EQ(counts[1].accepted, 0u);
	EXPECT_EQ(counts[1].dropped, 1u);
	EXPECT_EQ(live::format_verdicts(counts),
	          "verdicts: ra0 accepted 3 dropped 1\nverdicts: eth0 accepted 0 dropped 1\n");
	// The loss line is added even when there are no verdicts; the calls above, without a second
	// argument, print none.
	EXPECT_EQ(live::format_verdicts({}, 7),
	          "verdicts: no frame entered a bridge port\ncapture: 7 frames lost (the workers "
	          "fell behind)\n");
}

} // namespace
