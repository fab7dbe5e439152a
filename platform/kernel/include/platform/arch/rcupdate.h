// The kernel build's read-copy update: the kernel's own read-side sections,
// grace periods and callbacks, through the shim. Included by
// platform/rcupdate.h.
//
// The rcu_head the module embeds has the kernel's layout (a link, then the
// callback; the shim checks both), so call_rcu queues it in place. The
// pointer forms are the same atomic loads and stores as on every platform:
// with the kernel's memory model, an acquire load is at least what
// rcu_dereference promises.
#pragma once

#include "kernel_sizes.h"
#include "kshim.h"

struct rcu_head {
	struct rcu_head *__next;             // the kernel's link while queued
	void (*func)(struct rcu_head *head); // the callback, run after the grace period
};

static inline void rcu_read_lock(void)
{
	kshim_rcu_read_lock();
}
static inline void rcu_read_unlock(void)
{
	kshim_rcu_read_unlock();
}
static inline int rcu_read_lock_held(void)
{
	return kshim_rcu_read_lock_held();
}
// Bottom halves off for the section, as the kernel's _bh forms do.
static inline void rcu_read_lock_bh(void)
{
	kshim_rcu_read_lock_bh();
}
static inline void rcu_read_unlock_bh(void)
{
	kshim_rcu_read_unlock_bh();
}

// A hook function's section for one frame: netfilter calls every hook
// inside rcu_read_lock, and the bridge's pre-routing hook with bottom halves
// off, so the frame's lookups are already inside one. Nothing to enter.
static inline void rcu_read_lock_hook(void) {}
static inline void rcu_read_unlock_hook(void) {}

static inline void synchronize_rcu(void)
{
	kshim_synchronize_rcu();
}
static inline void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	// The kernel calls func with head's address, as func expects.
	kshim_call_rcu(head, reinterpret_cast<void (*)(void *)>(func));
}
static inline void rcu_barrier(void)
{
	kshim_rcu_barrier();
}

// The condition is the kernel's to judge: with the kernel's RCU lock
// checking (CONFIG_PROVE_RCU) a c that does not hold is reported as the
// kernel reports a suspicious rcu_dereference_protected; without it, as in
// the kernel, c is not evaluated.
#define rcu_dereference_protected(p, c)                                                            \
	({                                                                                         \
		if (DHCP_SNP_K_PROVE_RCU && !(c))                                                  \
			kshim_rcu_protected_suspicious(__FILE__, __LINE__);                        \
		(p);                                                                               \
	})
