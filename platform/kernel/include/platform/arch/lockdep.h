// The kernel build's lock assertions: the kernel's lockdep_assert_held, which
// checks the caller when the kernel has lock debugging and costs nothing when
// it has not, and reports a failure as the kernel does (the assertion's name
// and place are not needed); and its lockdep_is_held, the condition of
// rcu_dereference_protected. Included by platform/lockdep.h.
#pragma once

#include "kshim.h"
#include "platform/mutex.h"
#include "platform/spinlock.h"

static inline void __lockdep_assert_held(const spinlock_t *lock, const char *, const char *, int)
{
	kshim_spin_assert_held(const_cast<unsigned char *>(lock->lock));
}

static inline void __lockdep_assert_held(const struct mutex *lock, const char *, const char *, int)
{
	kshim_mutex_assert_held(const_cast<unsigned char *>(lock->lock));
}

static inline int __lockdep_is_held(const spinlock_t *lock)
{
	return kshim_spin_is_held(const_cast<unsigned char *>(lock->lock));
}

static inline int __lockdep_is_held(const struct mutex *lock)
{
	return kshim_mutex_is_held(const_cast<unsigned char *>(lock->lock));
}
