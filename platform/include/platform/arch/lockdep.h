// The user-space platforms' lock assertions. Included by platform/lockdep.h.
//
// A mutex knows its holder, so the assertion checks that the caller holds
// it. For a spinlock the platform checks that the calling thread holds it
// while lock-order checking is on (it knows every lock each thread holds
// then), and otherwise only that somebody holds it. A failed assertion is
// reported with the lock's name and the place of the assertion.
#pragma once

#include "platform/mutex.h"
#include "platform/spinlock.h"

// Report a failed assertion (the platform decides what a report does).
void __lockdep_assert_failed(const char *lock_name, const char *expr, const char *file, int line);

// 1 when the calling thread holds lock.
int __mutex_held_by_current(const struct mutex *lock);

static inline void __lockdep_assert_held(const spinlock_t *lock, const char *expr, const char *file,
                                         int line)
{
	if (!__spin_lock_held(lock))
		__lockdep_assert_failed(lock->name, expr, file, line);
}

static inline void __lockdep_assert_held(const struct mutex *lock, const char *expr,
                                         const char *file, int line)
{
	if (!__mutex_held_by_current(lock))
		__lockdep_assert_failed(lock->name, expr, file, line);
}

static inline int __lockdep_is_held(const spinlock_t *lock)
{
	return __spin_lock_held(lock) ? 1 : 0;
}
static inline int __lockdep_is_held(const struct mutex *lock)
{
	return __mutex_held_by_current(lock);
}
