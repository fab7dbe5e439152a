// Allocation accounting and the injectable failure point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/sim.h"

namespace {

// Checks how the simulator counts live allocations and how it injects allocation failures, across
// the kernel allocators it offers. The fixture resets the simulator before and after each test, so
// counts start at zero and an armed failure can't reach the next test. A table pairs each way to
// allocate with its matching release, and one loop puts every row through the same make, release
// and fail sequence. The other tests cover failure windows, krealloc, zeroing, caches, resets and
// socket buffers.
class Alloc : public ::testing::Test {
protected:
	void SetUp() override { sim::reset(); }
	void TearDown() override { sim::reset(); }
};

// Global because the table's captureless lambdas can't carry a cache with them. It must exist
// before the kmem_cache_alloc row runs and outlive the whole loop.
struct kmem_cache *test_cache = nullptr;

// One allocator, reduced to "make one" and "free it".
struct Allocator {
	const char *name;
	void *(*make)();
	// Must undo exactly what make did: a slab object goes back to its cache, a cache is destroyed,
	// an skb is freed as an skb.
	void (*release)(void *);
};

const Allocator kAllocators[] = {
    {"kmalloc", [] { return kmalloc(32, GFP_KERNEL); }, [](void *p) { kfree(p); }},
    {"__kmalloc", [] { return __kmalloc(32, GFP_ATOMIC); }, [](void *p) { kfree(p); }},
    {"kzalloc", [] { return kzalloc(32, GFP_KERNEL); }, [](void *p) { kfree(p); }},
    {"krealloc(null)", [] { return krealloc(nullptr, 32, GFP_ATOMIC); }, [](void *p) { kfree(p); }},
    {"kmem_cache_alloc", [] { return kmem_cache_alloc(test_cache, GFP_ATOMIC); },
     [](void *p) { kmem_cache_free(test_cache, p); }},
    {"kmem_cache_create",
     [] { return static_cast<void *>(kmem_cache_create("other", 8, 0, 0, nullptr)); },
     [](void *p) { kmem_cache_destroy(static_cast<struct kmem_cache *>(p)); }},
    {"alloc_skb", [] { return static_cast<void *>(alloc_skb(64, GFP_ATOMIC)); },
     [](void *p) { kfree_skb(static_cast<struct sk_buff *>(p)); }},
};

} // namespace

TEST_F(Alloc, EveryAllocatorCountsWhileLiveAndFailsOnRequest)
{
	test_cache = kmem_cache_create("test", 24, 0, 0, nullptr);
	ASSERT_NE(test_cache, nullptr);
	ASSERT_EQ(sim::live_allocations(), 1) << "the cache itself counts";
	for (const Allocator &a : kAllocators) {
		void *p = a.make();
		ASSERT_NE(p, nullptr) << a.name;
		// One for test_cache plus one for the new block, so every row starts from 1 and peaks at
		// 2.
		EXPECT_EQ(sim::live_allocations(), 2) << a.name;
		a.release(p);
		EXPECT_EQ(sim::live_allocations(), 1) << a.name;

		// The window is a single allocation: the first make fails and leaves the count at 1, the
		// second succeeds.
		sim::fail_alloc(1);
		EXPECT_EQ(a.make(), nullptr) << a.name << " did not fail";
		EXPECT_EQ(sim::live_allocations(), 1) << a.name;
		p = a.make();
		EXPECT_NE(p, nullptr) << a.name << ": the failure is used up";
		a.release(p);
	}
	kmem_cache_destroy(test_cache);
	EXPECT_EQ(sim::live_allocations(), 0);
}

TEST_F(Alloc, FailureWindowSkipsThenFailsCount)
{
	struct Case {
		unsigned nth;
		unsigned count;
		const char *pattern; // of six allocations: o = made, x = failed
	};
	const Case cases[] = {
	    {1, 1, "xooooo"},  {3, 2, "ooxxoo"}, {6, 1, "ooooox"},
	    {2, 10, "oxxxxx"}, {1, 0, "oooooo"},
	};
	for (const Case &c : cases) {
		// With {3, 2}, allocations 1 and 2 succeed, 3 and 4 fail, 5 and 6 succeed: "ooxxoo". A
		// count of 0 fails nothing.
		sim::fail_alloc(c.nth, c.count);
		std::string got;
		void *blocks[6] = {};
		for (void *&b : blocks) {
			b = kmalloc(8, GFP_KERNEL);
			got += b ? 'o' : 'x';
		}
		EXPECT_EQ(got, c.pattern) << "fail_alloc(" << c.nth << ", " << c.count << ")";
		// Failed slots hold null, which kfree accepts.
		for (void *b : blocks)
			kfree(b);
		// The {2, 10} case has met only five of its ten failures by now; the rest are dropped
		// here.
		sim::clear_failures();
		EXPECT_EQ(sim::live_allocations(), 0);
	}
}

TEST_F(Alloc, KreallocKeepsTheBlockOnFailureAndItsCountOnSuccess)
{
	char *p = static_cast<char *>(kmalloc(4, GFP_ATOMIC));
	ASSERT_NE(p, nullptr);
	std::memcpy(p, "abcd", 4);

	sim::fail_alloc(1);
	// The null result must not replace p, which still owns the old block.
	EXPECT_EQ(krealloc(p, 4096, GFP_ATOMIC), nullptr);
	EXPECT_EQ(std::memcmp(p, "abcd", 4), 0) << "a failed krealloc leaves the block intact";
	EXPECT_EQ(sim::live_allocations(), 1);

	// On success ownership moves to q and p must not be used again.
	char *q = static_cast<char *>(krealloc(p, 4096, GFP_ATOMIC));
	ASSERT_NE(q, nullptr);
	EXPECT_EQ(std::memcmp(q, "abcd", 4), 0);
	q[4095] = 'z'; // the whole new size is usable
	EXPECT_EQ(sim::live_allocations(), 1) << "resizing is not a new allocation";
	kfree(q);
	kfree(nullptr);
	EXPECT_EQ(sim::live_allocations(), 0);
}

TEST_F(Alloc, ZeroingRequestsAndConstructors)
{
	auto *z = static_cast<unsigned char *>(kzalloc(64, GFP_KERNEL));
	auto *g = static_cast<unsigned char *>(kmalloc(64, GFP_KERNEL | __GFP_ZERO));
	ASSERT_TRUE(z && g);
	// The OR of the two bytes is zero only if both are, so one check covers both allocations.
	for (int i = 0; i < 64; ++i)
		ASSERT_EQ(z[i] | g[i], 0) << i;
	kfree(z);
	kfree(g);

	struct kmem_cache *c =
	    kmem_cache_create("ctor", 16, 0, 0, [](void *obj) { std::memset(obj, 0x11, 16); });
	auto *o = static_cast<unsigned char *>(kmem_cache_alloc(c, GFP_ATOMIC));
	ASSERT_NE(o, nullptr);
	// First and last byte of the 16-byte object show that the constructor ran over all of it.
	EXPECT_EQ(o[0], 0x11);
	EXPECT_EQ(o[15], 0x11);
	kmem_cache_free(c, o);
	kmem_cache_destroy(c);
	EXPECT_EQ(sim::live_allocations(), 0);
}

TEST_F(Alloc, DestroyingACacheWithObjectsWarnsAndFreesThem)
{
	struct kmem_cache *c = kmem_cache_create("dhcp_snp_cache", 264, 0, 0, nullptr);
	ASSERT_NE(kmem_cache_alloc(c, GFP_ATOMIC), nullptr);
	ASSERT_NE(kmem_cache_alloc(c, GFP_ATOMIC), nullptr);
	// The cache and its two objects. Their pointers aren't kept, so only destroying the cache can
	// free them.
	EXPECT_EQ(sim::live_allocations(), 3);
	::testing::internal::CaptureStderr();
	kmem_cache_destroy(c);
	std::string err = ::testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("dhcp_snp_cache"), std::string::npos) << err;
	EXPECT_NE(err.find("2 objects"), std::string::npos) << err;
	EXPECT_EQ(sim::live_allocations(), 0);
	kmem_cache_destroy(nullptr);
}

TEST_F(Alloc, ResetForgetsLiveBlocksForGood)
{
	void *old = kmalloc(8, GFP_KERNEL);
	struct sk_buff *skb = alloc_skb(16, GFP_ATOMIC);
	EXPECT_EQ(sim::live_allocations(), 2);
	sim::reset();
	EXPECT_EQ(sim::live_allocations(), 0);
	void *fresh = kmalloc(8, GFP_KERNEL);
	// Freeing what was made before the reset does not count down the new era.
	kfree(old);
	kfree_skb(skb);
	// Only fresh counts. Had the two old blocks been counted down, this would be below 1.
	EXPECT_EQ(sim::live_allocations(), 1);
	kfree(fresh);
	EXPECT_EQ(sim::live_allocations(), 0);
}

TEST_F(Alloc, SocketBufferStopsCountingOnceQueued)
{
	u32 port = sim::socket_open({});
	struct sk_buff *skb = alloc_skb(32, GFP_ATOMIC);
	ASSERT_NE(skb, nullptr);
	EXPECT_EQ(skb->head, skb->data);
	EXPECT_EQ(skb->len, 0u);
	EXPECT_EQ(skb->end, 32u);
	std::memset(skb_put(skb, 20), 0, 20);
	EXPECT_EQ(skb->len, 20u);
	EXPECT_EQ(skb_tailroom(skb), 12u);
	EXPECT_EQ(sim::live_allocations(), 1);
	// Sending hands the skb over, so the test must not free it; the result is the 20 bytes queued.
	EXPECT_EQ(netlink_unicast(init_net.genl_sock, skb, port, 1), 20);
	EXPECT_EQ(sim::live_allocations(), 0);
	EXPECT_EQ(sim::socket_recv(port).size(), 1u);
}
