// The notifier chain both platforms deliver along: priority order, the stop
// bit, double links and unlinks, and a block that unlinks itself mid-call.
#include <gtest/gtest.h>

#include <vector>

#include "common_notifier_chain.h"
#include "platform/errno.h"

namespace {

// Links blocks into a chain and has their callback log each delivery in `calls`, which the tests
// compare with an expected sequence. The chain knows only the embedded notifier_block, so nb must
// remain the first member: note() casts its address back to the Block. A block's `result` is what
// its callback returns to the chain.
struct Block {
	struct notifier_block nb;
	int id;
	int result;
};

platform::NotifierChain *chain_now = nullptr;
std::vector<int> calls; // block ids in call order

int note(struct notifier_block *nb, unsigned long event, void *ptr)
{
	(void)ptr;
	auto *b = reinterpret_cast<Block *>(nb);
	// Block 2 receiving event 1 is logged as 21, so events must stay below 10.
	calls.push_back(b->id * 10 + static_cast<int>(event));
	return b->result;
}

int note_and_leave(struct notifier_block *nb, unsigned long event, void *ptr)
{
	// Unlinks before logging, so the chain cannot rely on this block's link after the callback
	// returns.
	chain_now->remove(nb);
	return note(nb, event, ptr);
}

Block block(int id, int priority, int result = NOTIFY_DONE, decltype(&note) fn = note)
{
	return Block{{fn, nullptr, priority}, id, result};
}

class NotifierChainTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Each test has its own chain, so the global must be pointed at it again.
		chain_now = &chain;
		calls.clear();
	}
	platform::NotifierChain chain;
};

TEST_F(NotifierChainTest, HigherPriorityFirstTiesInLinkOrder)
{
	Block a = block(1, 0), b = block(2, 5), c = block(3, 0), d = block(4, -1), e = block(5, 5);
	for (Block *x : {&a, &b, &c, &d, &e})
		ASSERT_EQ(chain.add(&x->nb), 0);
	EXPECT_EQ(chain.call(1, nullptr), NOTIFY_DONE);
	EXPECT_EQ(calls, (std::vector<int>{21, 51, 11, 31, 41}));
}

TEST_F(NotifierChainTest, LinkOnceUnlinkOnce)
{
	Block a = block(1, 0);
	EXPECT_TRUE(chain.empty());
	EXPECT_EQ(chain.add(&a.nb), 0);
	EXPECT_EQ(chain.add(&a.nb), -EEXIST);
	EXPECT_FALSE(chain.empty());
	chain.call(2, nullptr);
	EXPECT_EQ(calls, (std::vector<int>{12})) << "linked once, called once";
	EXPECT_EQ(chain.remove(&a.nb), 0);
	EXPECT_EQ(chain.remove(&a.nb), -ENOENT);
	EXPECT_TRUE(chain.empty());
	EXPECT_EQ(chain.call(2, nullptr), NOTIFY_DONE);
	EXPECT_EQ(calls.size(), 1u);
}

TEST_F(NotifierChainTest, StopBitEndsTheDelivery)
{
	Block a = block(1, 2, NOTIFY_OK), b = block(2, 1, NOTIFY_STOP_MASK | NOTIFY_OK),
	      c = block(3, 0);
	for (Block *x : {&a, &b, &c})
		chain.add(&x->nb);
	// The stopping block's value comes back with the stop bit still set, and block 3 is not
	// called.
	EXPECT_EQ(chain.call(3, nullptr), NOTIFY_STOP_MASK | NOTIFY_OK);
	EXPECT_EQ(calls, (std::vector<int>{13, 23}));
}

TEST_F(NotifierChainTest, ABlockUnlinkingItselfLetsTheDeliveryGoOn)
{
	Block a = block(1, 1, NOTIFY_DONE, note_and_leave), b = block(2, 0);
	chain.add(&a.nb);
	chain.add(&b.nb);
	chain.call(1, nullptr);
	chain.call(2, nullptr);
	// Block 1 sees only event 1; block 2 sees both.
	EXPECT_EQ(calls, (std::vector<int>{11, 21, 22}));
}

} // namespace
