// The tick counter: the kernel's own jiffies, read as the module reads it
// (`u32 now = jiffies;`, the low 32 bits). The module counts 250 ticks per
// second; the shim refuses to build against a kernel of another HZ.
#pragma once

#include "platform/types.h"

#define HZ 250

extern "C" volatile unsigned long jiffies;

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
