// Lock assertions: the kernel's lockdep_assert_held, which checks the caller
// when the kernel has lock debugging and costs nothing when it has not; and
// its lockdep_is_held, the condition of rcu_dereference_protected.
#pragma once

#include "platform/mutex.h"
#include "platform/spinlock.h"

extern "C" {
void kshim_spin_assert_held(void *lock);
void kshim_mutex_assert_held(void *lock);
int kshim_spin_is_held(void *lock);
int kshim_mutex_is_held(void *lock);
}

static inline void __lockdep_assert_held(const spinlock_t *lock)
{
	kshim_spin_assert_held(const_cast<unsigned char *>(lock->lock));
}

static inline void __lockdep_assert_held(const struct mutex *lock)
{
	kshim_mutex_assert_held(const_cast<unsigned char *>(lock->lock));
}

#define lockdep_assert_held(lock) __lockdep_assert_held(lock)

static inline int __lockdep_is_held(const spinlock_t *lock)
{
	return kshim_spin_is_held(const_cast<unsigned char *>(lock->lock));
}

static inline int __lockdep_is_held(const struct mutex *lock)
{
	return kshim_mutex_is_held(const_cast<unsigned char *>(lock->lock));
}

#define lockdep_is_held(lock) __lockdep_is_held(lock)
