// Non-linear socket buffers: the split frames of the simulated host and
// reading headers across head and fragment.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sim/sim.h"

namespace {

std::vector<u8> seen;      // the frame's bytes from data on, as the hook read them
unsigned int seen_headlen; // bytes of them in the head
bool header_pointer_ok;    // every read agreed with the bytes

// Reads every window of every length up to 8 through skb_header_pointer and
// checks it against skb_copy_bits of the whole frame.
unsigned int reader(void *, struct sk_buff *skb, const struct nf_hook_state *)
{
	seen.assign(skb->len, 0);
	seen_headlen = skb_headlen(skb);
	header_pointer_ok = skb_copy_bits(skb, 0, seen.data(), static_cast<int>(skb->len)) == 0;
	for (int len = 1; len <= 8; len++) {
		for (int off = 0; off <= static_cast<int>(skb->len) + 1; off++) {
			u8 buffer[8] = {};
			auto *p =
			    static_cast<const u8 *>(skb_header_pointer(skb, off, len, buffer));
			bool fits = off + len <= static_cast<int>(skb->len);
			if (!fits) {
				header_pointer_ok &= p == nullptr;
				continue;
			}
			bool in_head = off + len <= static_cast<int>(skb_headlen(skb));
			// In place when linear there, copied into buffer when crossing.
			header_pointer_ok &= p == (in_head ? skb->data + off : buffer);
			header_pointer_ok &= std::equal(p, p + len, seen.begin() + off);
		}
	}
	// The Ethernet header before data is reached in place.
	u8 eth[ETH_HLEN];
	header_pointer_ok &= skb_header_pointer(skb, -ETH_HLEN, ETH_HLEN, eth) == skb->mac_header;
	header_pointer_ok &= skb_tailroom(skb) == 0 || !skb_is_nonlinear(skb);
	return NF_ACCEPT;
}

struct nf_hook_ops reader_ops = {
    .hook = reader, .pf = NFPROTO_BRIDGE, .hooknum = NF_BR_PRE_ROUTING, .priority = 0};

class SplitFrames : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset();
		ASSERT_EQ(sim::add_device({.name = "eth0"}), 0);
		ASSERT_EQ(nf_register_net_hook(&init_net, &reader_ops), 0);
	}
	void TearDown() override
	{
		nf_unregister_net_hook(&init_net, &reader_ops);
		sim::reset();
	}
};

TEST_F(SplitFrames, HeaderPointerReadsAcrossTheSplitAtEveryOffset)
{
	std::vector<u8> frame(14 + 40);
	std::iota(frame.begin(), frame.end(), 1);
	const std::vector<u8> behind_eth(frame.begin() + 14, frame.end());
	for (unsigned int at = 0; at <= 41; at++) {
		SCOPED_TRACE("split at " + std::to_string(at));
		sim::split_frames(at);
		ASSERT_EQ(sim::inject_frame("eth0", frame), static_cast<unsigned>(NF_ACCEPT));
		EXPECT_EQ(seen, behind_eth);
		EXPECT_EQ(seen_headlen, at < 40 ? at : 40u);
		EXPECT_TRUE(header_pointer_ok);
	}
	// Linear again after nullopt and after a reset.
	sim::split_frames(std::nullopt);
	sim::inject_frame("eth0", frame);
	EXPECT_EQ(seen_headlen, 40u);
	sim::split_frames(3);
	sim::reset();
	ASSERT_EQ(sim::add_device({.name = "eth0"}), 0);
	ASSERT_EQ(nf_register_net_hook(&init_net, &reader_ops), 0);
	sim::inject_frame("eth0", frame);
	EXPECT_EQ(seen_headlen, 40u);
}

TEST(SkbCopyBits, RefusesBytesOutsideTheBuffer)
{
	struct sk_buff *skb = alloc_skb(16, GFP_KERNEL);
	ASSERT_NE(skb, nullptr);
	std::iota(skb_put(skb, 16), skb->data + 16, 0);
	u8 out[16];
	EXPECT_EQ(skb_copy_bits(skb, 0, out, 16), 0);
	EXPECT_EQ(skb_copy_bits(skb, 15, out, 1), 0);
	EXPECT_EQ(out[0], 15);
	EXPECT_EQ(skb_copy_bits(skb, 16, out, 1), -EFAULT);
	EXPECT_EQ(skb_copy_bits(skb, -1, out, 1), -EFAULT);
	EXPECT_EQ(skb_copy_bits(skb, 0, out, -1), -EFAULT);
	EXPECT_EQ(skb_header_pointer(skb, 10, 7, out), nullptr);
	kfree_skb(skb);
}

} // namespace
