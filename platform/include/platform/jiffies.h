// The 32-bit tick counter at 250 ticks per second and the wrap-safe comparisons.
#pragma once

#include <atomic>

#include "platform/types.h"

#define HZ 250

// Read it like the kernel's variable: `u32 now = jiffies;`.
extern std::atomic<u32> jiffies;

// a is before b when the signed 32-bit difference a - b is negative.
static inline bool time_before(u32 a, u32 b)
{
	return static_cast<s32>(a - b) < 0;
}
static inline bool time_after(u32 a, u32 b)
{
	return time_before(b, a);
}
static inline bool time_after_eq(u32 a, u32 b)
{
	return !time_before(a, b);
}
static inline bool time_before_eq(u32 a, u32 b)
{
	return !time_after(a, b);
}
