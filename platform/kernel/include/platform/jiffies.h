// The tick counter: the kernel's own jiffies, read as the module reads it
// (`u32 now = jiffies;`, the low 32 bits). The module counts 250 ticks per
// second; the shim refuses to build against a kernel of another HZ.
#pragma once

#include "platform/time_compare.h"
#include "platform/types.h"

#define HZ 250

extern "C" volatile unsigned long jiffies;
