// Lock assertions: lockdep_assert_held(&lock) in a helper that must be called
// with lock held; lockdep_is_held(&lock) as the condition of
// rcu_dereference_protected.
#pragma once

#include "platform/mutex.h"
#include "platform/spinlock.h"

// What an assertion checks and how a failed one is reported are the build's
// (platform/arch/lockdep.h): the platform's own checks in user space, the
// kernel's lock debugging in the kernel.
#include "platform/arch/lockdep.h"

// Check that the calling thread holds lock; expr, file and line name the
// assertion in a report of its failure.
void __lockdep_assert_held(const spinlock_t *lock, const char *expr, const char *file, int line);
void __lockdep_assert_held(const struct mutex *lock, const char *expr, const char *file, int line);
#define lockdep_assert_held(lock) __lockdep_assert_held((lock), #lock, __FILE__, __LINE__)

// 1 when the calling thread holds lock (a spinlock: as lockdep_assert_held
// tells).
int __lockdep_is_held(const spinlock_t *lock);
int __lockdep_is_held(const struct mutex *lock);
#define lockdep_is_held(lock) __lockdep_is_held(lock)
