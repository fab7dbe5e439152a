// Read-copy update: readers that take no lock, writers that keep their
// spinlocks, publish whole objects and free what they unlinked only once no
// reader can still see it.
//
// A reader brackets its lookups with rcu_read_lock / rcu_read_unlock, loads
// published pointers with rcu_dereference and never sleeps inside. A writer
// publishes with rcu_assign_pointer (or the _rcu list forms of
// platform/rculist.h), then either waits for a grace period (synchronize_rcu,
// process context only) or hands the old object to call_rcu, whose callback
// runs once every reader that was inside a read-side section has left it.
// rcu_barrier waits until every callback queued so far has run: unload calls
// it before the memory of its caches may go.
#pragma once

#include <atomic>

#include "platform/compiler.h"

// Where a call_rcu caller's object waits for its grace period. Embedded in
// the object; the words before func belong to the platform's queue.
struct rcu_head {
	void *__queue[2];                    // the platform's link while queued
	void (*func)(struct rcu_head *head); // the callback, run after the grace period
};
typedef void (*rcu_callback_t)(struct rcu_head *head);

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
// 1 while the calling thread is inside a read-side section.
int rcu_read_lock_held(void);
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

// The read-side section of a hook function around its lookups for one frame.
// The kernel's netfilter calls every hook inside a read-side section with
// bottom halves off, so the kernel's are empty; here, where a hook may be
// called from any thread, they are the plain section.
static inline void rcu_read_lock_hook(void)
{
	rcu_read_lock();
}
static inline void rcu_read_unlock_hook(void)
{
	rcu_read_unlock();
}

// Wait until every reader inside a read-side section at the call has left
// it. Process context, outside any read-side section and spinlock.
void synchronize_rcu(void);
// Run func(head) once a grace period has passed. Any context; never sleeps.
void call_rcu(struct rcu_head *head, rcu_callback_t func);
// Wait until every callback queued by call_rcu before the call has run.
// Process context, outside any read-side section and spinlock.
void rcu_barrier(void);

// A published pointer as a reader sees it: the object it points to is seen
// whole, as it was when published.
#define rcu_dereference(p) __atomic_load_n(&(p), __ATOMIC_ACQUIRE)
#define rcu_dereference_bh(p) rcu_dereference(p)
// A published pointer read by a writer that holds what serialises its
// writers: c says so (lockdep_is_held(&lock)) and must hold, as the kernel's
// lock checking tests it; a c that does not is reported as a broken locking
// rule. Here c is tested on every call, as lockdep_assert_held is: with lock
// checking on, lockdep_is_held tells whether the calling thread holds a
// spinlock, otherwise whether any thread does.
void __rcu_dereference_protected_failed(const char *cond, const char *file, int line);
#define rcu_dereference_protected(p, c)                                                            \
	({                                                                                         \
		if (!(c))                                                                          \
			__rcu_dereference_protected_failed(#c, __FILE__, __LINE__);                \
		(p);                                                                               \
	})
// Publish v: everything written to *v before is seen by readers that load it.
#define rcu_assign_pointer(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELEASE)
// Set a pointer that no reader can load yet (or null).
#define RCU_INIT_POINTER(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELAXED)
