// Wrap-safe comparisons of 32-bit tick values, the same on every platform
// whatever its tick counter is.
#pragma once

#include "platform/types.h"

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
