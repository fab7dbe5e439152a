// The 32-bit tick counter at 250 ticks per second and the wrap-safe comparisons.
#pragma once

#include "platform/time_compare.h"
#include "platform/types.h"

#define HZ 250

// The counter, jiffies, is the build's (platform/arch/jiffies.h). Read it
// like the kernel's variable: `u32 now = jiffies;`.
#include "platform/arch/jiffies.h"
