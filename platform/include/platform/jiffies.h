// The 32-bit tick counter at 250 ticks per second and the wrap-safe comparisons.
#pragma once

#include <atomic>

#include "platform/time_compare.h"
#include "platform/types.h"

#define HZ 250

// Read it like the kernel's variable: `u32 now = jiffies;`.
extern std::atomic<u32> jiffies;
