// The kernel build's timer: the module's struct timer_list is the kernel's
// own, opaque storage of its size and alignment (kernel_sizes.h, checked by
// the shim at build time) with the kernel's expires field where the kernel
// has it, so the kernel runs the module's handler on it and each call is the
// kernel's, through the shim. Included by platform/timer.h.
//
// The module's ticks are 32 bits wide; the shim places each expiry, whether
// given to mod_timer or written to expires before add_timer, within 2^31
// ticks of the kernel's jiffies.
#pragma once

#include <cstddef>

#include "kernel_sizes.h"
#include "kshim.h"

struct timer_list {
	alignas(
	    DHCP_SNP_K_TIMER_ALIGN) unsigned char __before[DHCP_SNP_K_TIMER_EXPIRES]; // the
	                                                                              // kernel's
	unsigned long expires; // absolute tick (only the low 32 bits count)
	unsigned char __after[DHCP_SNP_K_TIMER_SIZE - DHCP_SNP_K_TIMER_EXPIRES -
	                      sizeof(unsigned long)]; // the kernel's
};
static_assert(offsetof(struct timer_list, expires) == DHCP_SNP_K_TIMER_EXPIRES);
static_assert(sizeof(struct timer_list) == DHCP_SNP_K_TIMER_SIZE);

static inline void timer_setup(struct timer_list *t, void (*fn)(struct timer_list *timer),
                               unsigned int flags)
{
	// Only the pointer's declared type differs from the kernel's callback.
	kshim_timer_setup(t, reinterpret_cast<void (*)(void *)>(fn), flags);
}
static inline void add_timer(struct timer_list *t)
{
	kshim_add_timer(t);
}
static inline int mod_timer(struct timer_list *t, unsigned long expires)
{
	return kshim_mod_timer(t, static_cast<unsigned int>(expires));
}
static inline int del_timer(struct timer_list *t)
{
	return kshim_del_timer(t);
}
static inline int del_timer_sync(struct timer_list *t)
{
	return kshim_del_timer_sync(t);
}
