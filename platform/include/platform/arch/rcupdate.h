// The user-space platforms' read-copy update: the rcu_head their queues
// link, and the read-side sections inline for a thread that keeps a record
// (the simulated platform's); the live one's own calls do everything.
// Included by platform/rcupdate.h.
#pragma once

#include <atomic>

#include "platform/compiler.h"

// Where a call_rcu caller's object waits for its grace period. Embedded in
// the object; the words before func belong to the platform's queue.
struct rcu_head {
	void *__queue[2];                    // the platform's link while queued
	void (*func)(struct rcu_head *head); // the callback, run after the grace period
};

// A thread's read-side record, on a platform that keeps one per reading
// thread (the simulated one): the grace period at which its outermost
// section began (0 outside) and how deep it is. Only the writer's waits read
// since; nesting is the thread's own.
struct rcu_reader {
	std::atomic<unsigned long> since{0};
	int nesting = 0;
};
// The calling thread's record once the platform has made one, else null
// (always null on a platform whose own calls do everything, the live one).
extern __thread struct rcu_reader *__rcu_reader_self;
// The grace period that a section entered now begins in.
extern std::atomic<unsigned long> __rcu_gp_seq;
// The platform's entry and exit: a thread without a record yet, and every
// thread on a platform that keeps none.
void __rcu_read_lock(void);
void __rcu_read_unlock(void);

// Enter and leave a read-side section; sections nest. Never sleep inside.
// Inline for a thread that has a record: the outermost entry stores the
// grace period in it, past a compiler barrier (the writer's membarrier
// fences for the reader; a platform without it gives no thread a record).
static inline void rcu_read_lock(void)
{
	struct rcu_reader *r = __rcu_reader_self;

	if (unlikely(!r)) {
		__rcu_read_lock();
		return;
	}
	if (r->nesting++ == 0) {
		r->since.store(__rcu_gp_seq.load(std::memory_order_relaxed),
		               std::memory_order_relaxed);
		std::atomic_signal_fence(std::memory_order_seq_cst);
	}
}
static inline void rcu_read_unlock(void)
{
	struct rcu_reader *r = __rcu_reader_self;

	if (unlikely(!r)) {
		__rcu_read_unlock();
		return;
	}
	if (--r->nesting == 0)
		r->since.store(0, std::memory_order_release);
}

// The bottom-half forms: user space and the simulator have no bottom halves,
// so they are the plain read-side section.
static inline void rcu_read_lock_bh(void)
{
	rcu_read_lock();
}
static inline void rcu_read_unlock_bh(void)
{
	rcu_read_unlock();
}

// A hook function's section: here, where a hook may be called from any
// thread, the plain section.
static inline void rcu_read_lock_hook(void)
{
	rcu_read_lock();
}
static inline void rcu_read_unlock_hook(void)
{
	rcu_read_unlock();
}

// rcu_dereference_protected's condition c is tested on every call, as
// lockdep_assert_held is (with lock checking on, lockdep_is_held tells
// whether the calling thread holds a spinlock, otherwise whether any thread
// does); one that does not hold is reported as a broken locking rule.
void __rcu_dereference_protected_failed(const char *cond, const char *file, int line);
#define rcu_dereference_protected(p, c)                                                            \
	({                                                                                         \
		if (!(c))                                                                          \
			__rcu_dereference_protected_failed(#c, __FILE__, __LINE__);                \
		(p);                                                                               \
	})
