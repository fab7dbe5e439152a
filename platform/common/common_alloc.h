// Allocation accounting shared by every allocator of the platform.
//
// Each counted allocation carries the generation in which it was made; a reset
// starts a new generation, so blocks from before it no longer change the count
// when they are freed.
#pragma once

#include <span>

#include "platform/skbuff.h"
#include "platform/types.h"

namespace platform {

// Consults the failure point: true when this allocation must fail.
bool alloc_should_fail();
// Let nth-1 further allocations succeed, then fail the next count ones.
void alloc_fail(unsigned nth, unsigned count);
void alloc_clear_failure();
// True while an armed failure has not been reached yet.
bool alloc_failure_pending();

// Count one live allocation; returns its generation stamp.
u32 alloc_count_up();
// Count one allocation of the given generation as freed.
void alloc_count_down(u32 generation);
long alloc_live();
// Zero the count and disarm the failure point; blocks still live are forgotten.
void alloc_reset();

// A socket buffer the platform makes for itself (a received frame, a request):
// never counted, never failed. Freed with kfree_skb.
struct sk_buff *alloc_platform_skb(unsigned int size);
// Give a buffer of the platform's the fragment that follows its head: a copy
// of bytes (at least one), added to len and data_len. Once per buffer.
void skb_attach_frag(struct sk_buff *skb, std::span<const u8> bytes);

// Warn when a sleeping allocation is made under a spinlock (lock checking on).
void alloc_check_context(gfp_t flags, const char *who);

} // namespace platform
