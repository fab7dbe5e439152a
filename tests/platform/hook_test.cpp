// Bridge hooks: priority order, verdicts, frames as the hook sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"

namespace {

// Checks how the simulated bridge runs netfilter hooks on injected frames: in which order, when a
// verdict ends the run, what the hook sees of the frame, and that unregistering waits for a
// running hook. The hooks are plain functions without captures, so they report through globals:
// they append to calls, answer from verdicts or fill saw, and the tests set or clear these before
// each frame. The fixture supplies one device, eth0, and four hook registrations that each test
// registers as it needs.
std::string calls;        // ids of the hooks called, in order
unsigned int verdicts[4]; // what each hook answers

// Each Id gives a separate function, so four registrations can be told apart without using priv.
// The id is logged as one digit, which limits it to 0 through 9, and verdicts has room for 0 to 3.
template <int Id>
unsigned int hook(void *, struct sk_buff *, const struct nf_hook_state *)
{
	calls += static_cast<char>('0' + Id);
	return verdicts[Id];
}

class Hooks : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset();
		calls.clear();
		ASSERT_EQ(sim::add_device({.name = "eth0"}), 0);
	}
	void TearDown() override
	{
		// Takes out all four, registered or not, because the simulator must not keep pointers into
		// a fixture that is about to be destroyed.
		for (auto &o : ops)
			nf_unregister_net_hook(&init_net, &o);
		sim::reset();
	}

	static unsigned int frame() { return sim::inject_frame("eth0", std::vector<u8>(60, 0)); }

	struct nf_hook_ops ops[4] = {
	    {.hook = hook<0>, .pf = NFPROTO_BRIDGE, .hooknum = NF_BR_PRE_ROUTING, .priority = -240},
	    {.hook = hook<1>,
	     .pf = NFPROTO_BRIDGE,
	     .hooknum = NF_BR_PRE_ROUTING,
	     .priority = NF_BR_PRI_NAT_DST_BRIDGED},
	    {.hook = hook<2>,
	     .pf = NFPROTO_BRIDGE,
	     .hooknum = NF_BR_PRE_ROUTING,
	     .priority = NF_BR_PRI_FILTER_BRIDGED},
	    {.hook = hook<3>, .pf = NFPROTO_BRIDGE, .hooknum = NF_BR_PRE_ROUTING, .priority = -240},
	};
};

} // namespace

TEST_F(Hooks, RunInPriorityOrderUntilAVerdictOtherThanAccept)
{
	EXPECT_EQ(frame(), NF_ACCEPT) << "no hook";
	EXPECT_EQ(calls, "");
	for (auto &o : ops)
		ASSERT_EQ(nf_register_net_hook(&init_net, &o), 0);
	EXPECT_EQ(sim::hooks_registered(), 4);

	struct Case {
		unsigned int v[4];
		const char *calls;
		unsigned int verdict;
	};
	// Order: 1 (-300), then 0 and 3 (-240, registration order), then 2 (-200).
	const Case cases[] = {
	    {{NF_ACCEPT, NF_ACCEPT, NF_ACCEPT, NF_ACCEPT}, "1032", NF_ACCEPT},
	    {{NF_DROP, NF_ACCEPT, NF_ACCEPT, NF_ACCEPT}, "10", NF_DROP},
	    {{NF_ACCEPT, NF_DROP, NF_ACCEPT, NF_ACCEPT}, "1", NF_DROP},
	    {{NF_ACCEPT, NF_ACCEPT, NF_DROP, NF_ACCEPT}, "1032", NF_DROP},
	    {{NF_ACCEPT, NF_ACCEPT, NF_ACCEPT, 5}, "103", 5},
	};
	for (const Case &c : cases) {
		// Must precede the frame, as the hooks read their answers from verdicts when called.
		std::copy(std::begin(c.v), std::end(c.v), verdicts);
		calls.clear();
		EXPECT_EQ(frame(), c.verdict) << c.calls;
		EXPECT_EQ(calls, c.calls);
	}

	nf_unregister_net_hook(&init_net, &ops[1]);
	std::fill(std::begin(verdicts), std::end(verdicts), NF_ACCEPT);
	calls.clear();
	frame();
	EXPECT_EQ(calls, "032");
	EXPECT_EQ(sim::hooks_registered(), 3);
}

TEST_F(Hooks, OnlyBridgePreRoutingHooksSeeFrames)
{
	// One has the right hook point but the wrong family, the other the right family but the wrong
	// point; neither may run.
	struct nf_hook_ops other[2] = {
	    {.hook = hook<0>, .pf = 2 /* IPv4 */, .hooknum = NF_BR_PRE_ROUTING},
	    {.hook = hook<1>, .pf = NFPROTO_BRIDGE, .hooknum = 1 /* local in */},
	};
	ASSERT_EQ(nf_register_net_hook(&init_net, &other[0]), 0);
	ASSERT_EQ(nf_register_net_hook(&init_net, &other[1]), 0);
	frame();
	EXPECT_EQ(calls, "");
	// These are locals that TearDown doesn't know about, so they must be unregistered before the
	// test returns.
	nf_unregister_net_hook(&init_net, &other[0]);
	nf_unregister_net_hook(&init_net, &other[1]);
}

TEST_F(Hooks, RegistrationFailsOnRequest)
{
	sim::fail_hook();
	EXPECT_LT(nf_register_net_hook(&init_net, &ops[0]), 0);
	EXPECT_EQ(sim::hooks_registered(), 0);
	EXPECT_EQ(nf_register_net_hook(&init_net, &ops[0]), 0) << "once only";
	EXPECT_EQ(sim::stat().hook, 1);
}

// What the hook saw of the frame.
struct SeenFrame {
	bool called = false;
	long network_offset = -1; // from the MAC header; -1: none
	long data_offset = -1;
	unsigned int len = 0;
	__be16 protocol = 0;
	std::string dev;
	std::string in;
	void *priv = nullptr; // what the hook function was handed
	int hook = -1, pf = -1;
	// The defaults are the opposite of what the test expects, so fields that inspect didn't fill
	// can't pass the checks.
	bool out = true, net = false; // no sending device; the module's namespace
};
SeenFrame saw;

unsigned int inspect(void *priv, struct sk_buff *skb, const struct nf_hook_state *state)
{
	saw.called = true;
	saw.priv = priv;
	saw.hook = state->hook;
	saw.pf = state->pf;
	saw.out = state->out != nullptr;
	saw.net = state->net == &init_net;
	// A frame too short for an Ethernet header has no network header, so the offset is computed
	// only when there is one.
	saw.network_offset =
	    skb_network_header(skb) ? skb_network_header(skb) - skb_mac_header(skb) : -1;
	saw.data_offset = skb->data - skb_mac_header(skb);
	saw.len = skb->len;
	saw.protocol = skb->protocol;
	saw.dev = skb->dev ? skb->dev->name : "";
	saw.in = state->in ? state->in->name : "";
	return NF_ACCEPT;
}

TEST_F(Hooks, FrameLayoutAsTheHookSeesIt)
{
	// Only its address matters, as a unique value to recognise in priv.
	int mine = 0;
	struct nf_hook_ops o = {.hook = inspect,
	                        .priv = &mine,
	                        .pf = NFPROTO_BRIDGE,
	                        .hooknum = NF_BR_PRE_ROUTING,
	                        .priority = -240};
	ASSERT_EQ(nf_register_net_hook(&init_net, &o), 0);
	struct Case {
		size_t size;
		long network_offset;
		long data_offset;
		unsigned int len;
		__be16 protocol;
	};
	// With a full 14-byte Ethernet header, data starts past it and len excludes it: 60 - 14 = 46.
	// At 13 bytes nothing is stripped: data stays at the MAC header, len is 13 and protocol is 0.
	const Case cases[] = {
	    {60, 14, 14, 46, cpu_to_be16(ETH_P_IP)},
	    {14, 14, 14, 0, cpu_to_be16(ETH_P_IP)},
	    {13, -1, 0, 13, 0},
	    {0, -1, 0, 0, 0},
	};
	for (const Case &c : cases) {
		std::vector<u8> bytes(c.size, 0xAB);
		// Bytes 12 and 13 hold the EtherType, here 0x0800 for IPv4; shorter frames have no room
		// for it.
		if (c.size >= 14) {
			bytes[12] = 0x08;
			bytes[13] = 0x00;
		}
		// Clears the previous frame's record, so called proves that this frame reached the hook.
		saw = {};
		EXPECT_EQ(sim::inject_frame("eth0", bytes), NF_ACCEPT);
		ASSERT_TRUE(saw.called) << c.size;
		EXPECT_EQ(saw.network_offset, c.network_offset) << c.size;
		EXPECT_EQ(saw.data_offset, c.data_offset) << c.size;
		EXPECT_EQ(saw.len, c.len) << c.size;
		EXPECT_EQ(saw.protocol, c.protocol) << c.size;
		EXPECT_EQ(saw.dev, "eth0");
		EXPECT_EQ(saw.in, "eth0");
		EXPECT_EQ(saw.priv, &mine) << "the registration's priv reaches its hook";
		EXPECT_EQ(saw.hook, NF_BR_PRE_ROUTING);
		EXPECT_EQ(saw.pf, NFPROTO_BRIDGE);
		EXPECT_FALSE(saw.out);
		EXPECT_TRUE(saw.net);
	}
	saw = {};
	EXPECT_EQ(sim::inject_frame("nope", std::vector<u8>(60, 0)), NF_ACCEPT);
	EXPECT_FALSE(saw.called) << "a frame of an unknown device reaches no hook";
	EXPECT_EQ(sim::live_allocations(), 0) << "injected frames are not counted";
	nf_unregister_net_hook(&init_net, &o);
}

// A hook that blocks until the main thread has started unregistering it.
std::atomic<bool> in_hook{false};
// Set by the main thread just before it unregisters, to let slow go on.
std::atomic<bool> unregistering{false};
std::atomic<bool> hook_returned{false};
unsigned int slow(void *, struct sk_buff *, const struct nf_hook_state *)
{
	in_hook = true;
	while (!unregistering)
		std::this_thread::yield();
	for (int i = 0; i < 1000; ++i)
		std::this_thread::yield(); // let the unregistration get in first
	// Set as the last step before returning, so the main thread can tell whether unregistering
	// waited for the hook.
	hook_returned = true;
	return NF_DROP;
}

TEST_F(Hooks, UnregisterWaitsForACallInFlight)
{
	// Static flags keep their values if the test is repeated in one process, so they are cleared
	// first.
	in_hook = unregistering = hook_returned = false;
	struct nf_hook_ops o = {
	    .hook = slow, .pf = NFPROTO_BRIDGE, .hooknum = NF_BR_PRE_ROUTING, .priority = -240};
	ASSERT_EQ(nf_register_net_hook(&init_net, &o), 0);
	unsigned int verdict = 0;
	// The frame runs on its own thread because slow blocks. The verdict is written there and may
	// be read only after the join.
	std::thread receiver([&] { verdict = frame(); });
	while (!in_hook)
		std::this_thread::yield();
	// Must come before the unregister call: slow spins until this is set, so a call that waits for
	// slow would otherwise never return.
	unregistering = true;
	nf_unregister_net_hook(&init_net, &o);
	EXPECT_TRUE(hook_returned.load()) << "nf_unregister_net_hook returned while its hook ran";
	receiver.join();
	EXPECT_EQ(verdict, NF_DROP);
	// With the hook gone the frame is accepted, and slow is not entered again.
	EXPECT_EQ(frame(), NF_ACCEPT);
}
