// The kernel build's tick counter: the kernel's own jiffies, of which the
// module reads the low 32 bits. The module counts 250 ticks per second; the
// shim refuses to build against a kernel of another HZ. Included by
// platform/jiffies.h.
#pragma once

extern "C" volatile unsigned long jiffies;
