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

struct rcu_head;
// A call_rcu callback: it gets the rcu_head it was queued with.
typedef void (*rcu_callback_t)(struct rcu_head *head);

// struct rcu_head, where a call_rcu caller's object waits for its grace
// period (embedded in the object), and the read-side calls that are inline
// are the build's (platform/arch/rcupdate.h): the user-space platforms'
// readers and queue, or the kernel's own through the shim.
#include "platform/arch/rcupdate.h"

// Enter and leave a read-side section; sections nest. Never sleep inside.
void rcu_read_lock(void);
void rcu_read_unlock(void);
// 1 while the calling thread is inside a read-side section.
int rcu_read_lock_held(void);
// The bottom-half forms: the section with bottom halves off, where a
// platform has bottom halves.
void rcu_read_lock_bh(void);
void rcu_read_unlock_bh(void);

// The read-side section of a hook function around its lookups for one frame.
// The kernel's netfilter calls every hook inside a read-side section with
// bottom halves off, so the kernel's are empty; where a hook may be called
// from any thread, they are the plain section.
void rcu_read_lock_hook(void);
void rcu_read_unlock_hook(void);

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
// rule. rcu_dereference_protected(p, c) is the build's: when c is tested,
// and how a failure is reported.

// Publish v: everything written to *v before is seen by readers that load it.
#define rcu_assign_pointer(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELEASE)
// Set a pointer that no reader can load yet (or null).
#define RCU_INIT_POINTER(p, v) __atomic_store_n(&(p), (v), __ATOMIC_RELAXED)
