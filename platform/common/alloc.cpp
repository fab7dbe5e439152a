// kmalloc, krealloc and kfree with accounting and an injectable failure point.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common_alloc.h"
#include "common_locks.h"
#include "platform/slab.h"
#include "platform/spinlock.h"

namespace {

// Hands out filled memory blocks, each behind a header that records its size, whether it is live
// or freed, and the generation it was counted in. An allocation passes the spinlock check and the
// failure point, then takes memory, is counted and filled; freeing finds the header from the
// pointer, takes the block off the count and poisons it before release. The count, the generation
// and the failure point are shared by the whole process.
std::atomic<long> live_count{0};
std::atomic<u32> current_generation{1};

// The failure point: skip allocations first, then fail some.
std::atomic<bool> failure_armed{false};
std::mutex failure_mutex;
// Guarded by failure_mutex, as is failure_left; failure_armed is atomic so that the unarmed path
// takes no lock.
unsigned failure_skip = 0;
unsigned failure_left = 0;

constexpr u32 BLOCK_MAGIC = 0x6b6d616c;      // live kmalloc block
constexpr u32 FREED_MAGIC = 0x66726565;      // freed block
constexpr unsigned char ALLOC_POISON = 0x5a; // fresh, uninitialised memory
constexpr unsigned char FREE_POISON = 0x6b;  // freed memory

// Header in front of every kmalloc block; keeps the 16-byte alignment that
// blocks have on every target (the C library's malloc gives only 8 on 32-bit
// hosts, so blocks come from aligned_alloc).
struct alignas(16) BlockHeader {
	size_t size;
	u32 magic;
	u32 generation;
};
static_assert(sizeof(BlockHeader) == 16, "8 or 16 bytes of fields, padded to the alignment");

// A block of size bytes behind its header, 16-byte aligned.
BlockHeader *header_alloc(size_t size)
{
	// aligned_alloc wants a multiple of the alignment: for size 20, 16 + 20 + 15 = 51 rounds down
	// to 48.
	size_t whole =
	    (sizeof(BlockHeader) + size + alignof(BlockHeader) - 1) & ~(alignof(BlockHeader) - 1);
	return static_cast<BlockHeader *>(std::aligned_alloc(alignof(BlockHeader), whole));
}

BlockHeader *header_of(const void *p)
{
	// The header sits right before the payload, so p must be exactly what an allocation returned,
	// and callers deal with null first.
	auto *h = reinterpret_cast<BlockHeader *>(const_cast<char *>(static_cast<const char *>(p)) -
	                                          sizeof(BlockHeader));
	if (h->magic != BLOCK_MAGIC) {
		std::fprintf(stderr, "kmalloc: %p is not a live block (%s)\n", p,
		             h->magic == FREED_MAGIC ? "freed twice" : "never allocated");
		std::abort();
	}
	return h;
}

void *block_alloc(size_t size, gfp_t flags)
{
	platform::alloc_check_context(flags, "kmalloc");
	if (platform::alloc_should_fail())
		return nullptr;
	auto *h = header_alloc(size);
	if (!h)
		return nullptr;
	h->size = size;
	h->magic = BLOCK_MAGIC;
	h->generation = platform::alloc_count_up();
	void *p = h + 1;
	std::memset(p, (flags & __GFP_ZERO) ? 0 : ALLOC_POISON, size);
	return p;
}

} // namespace

namespace platform {

bool alloc_should_fail()
{
	if (!failure_armed.load(std::memory_order_acquire))
		return false;
	std::lock_guard<std::mutex> guard(failure_mutex);
	if (failure_skip > 0) {
		--failure_skip;
		return false;
	}
	if (failure_left > 0) {
		if (--failure_left == 0)
			failure_armed.store(false, std::memory_order_release);
		return true;
	}
	// Reached when another thread used up the failures between the check above and taking the
	// lock.
	failure_armed.store(false, std::memory_order_release);
	return false;
}

void alloc_fail(unsigned nth, unsigned count)
{
	std::lock_guard<std::mutex> guard(failure_mutex);
	// alloc_fail(3, 1) gives skip 2 and left 1: two calls pass, the third fails and disarms. An
	// nth of 0 acts like 1.
	failure_skip = nth > 0 ? nth - 1 : 0;
	failure_left = count;
	failure_armed.store(count > 0, std::memory_order_release);
}

void alloc_clear_failure()
{
	alloc_fail(0, 0);
}

bool alloc_failure_pending()
{
	std::lock_guard<std::mutex> guard(failure_mutex);
	return failure_armed.load(std::memory_order_acquire) && failure_left > 0;
}

u32 alloc_count_up()
{
	live_count.fetch_add(1, std::memory_order_relaxed);
	return current_generation.load(std::memory_order_relaxed);
}

void alloc_count_down(u32 generation)
{
	// A block stamped 1 and freed after a reset to 2 does not match, so it cannot push the new
	// count below zero.
	if (generation == current_generation.load(std::memory_order_relaxed))
		live_count.fetch_sub(1, std::memory_order_relaxed);
}

long alloc_live()
{
	return live_count.load(std::memory_order_relaxed);
}

void alloc_reset()
{
	alloc_clear_failure();
	current_generation.fetch_add(1, std::memory_order_relaxed);
	live_count.store(0, std::memory_order_relaxed);
}

void alloc_check_context(gfp_t flags, const char *who)
{
	// This only warns; the caller goes on with the allocation.
	if (!spin_lock_checking || (flags & GFP_ATOMIC) || spin_locks_held() == 0)
		return;
	std::fprintf(stderr, "%s: sleeping allocation under spinlock %s\n", who,
	             innermost_spin_lock());
}

} // namespace platform

void *__kmalloc(size_t size, gfp_t flags)
{
	return block_alloc(size, flags);
}

void *kmalloc(size_t size, gfp_t flags)
{
	return block_alloc(size, flags);
}

void *kzalloc(size_t size, gfp_t flags)
{
	return block_alloc(size, flags | __GFP_ZERO);
}

void *krealloc(const void *p, size_t new_size, gfp_t flags)
{
	// block_alloc does its own context check and failure test, so this must come before those
	// below, or both would run twice.
	if (!p)
		return block_alloc(new_size, flags);
	BlockHeader *old = header_of(p);
	platform::alloc_check_context(flags, "krealloc");
	if (platform::alloc_should_fail())
		return nullptr;
	// Shrinking keeps the block and records the smaller size, so a later growth copies just that
	// much: 100 to 40 to 60 moves 40 bytes and fills 20.
	if (new_size <= old->size) {
		old->size = new_size;
		return const_cast<void *>(p);
	}
	// Move to a fresh block so that a stale pointer to the old one is caught.
	auto *h = header_alloc(new_size);
	if (!h)
		return nullptr;
	*h = *old;
	// The header copy kept magic and generation, and the count stays as it is, since one block
	// replaces another.
	h->size = new_size;
	void *q = h + 1;
	std::memcpy(q, p, old->size);
	std::memset(static_cast<char *>(q) + old->size, (flags & __GFP_ZERO) ? 0 : ALLOC_POISON,
	            new_size - old->size);
	old->magic = FREED_MAGIC;
	std::memset(const_cast<void *>(p), FREE_POISON, old->size);
	std::free(old);
	return q;
}

void kfree(const void *p)
{
	if (!p)
		return;
	BlockHeader *h = header_of(p);
	platform::alloc_count_down(h->generation);
	h->magic = FREED_MAGIC;
	std::memset(const_cast<void *>(p), FREE_POISON, h->size);
	std::free(h);
}
