// The user-space platforms' spinlock: a test-and-set lock on std::atomic
// with acquire and release ordering, which costs what a kernel spinlock costs
// and which ThreadSanitizer understands, with the lock-order checker's calls
// around it. User space has no bottom halves, so the _bh forms only lock and
// unlock. Included by platform/spinlock.h.
#pragma once

#include <atomic>

struct spinlock_t {
	std::atomic<bool> locked{false}; // true while held
	const char *name = nullptr;      // for the lock-order checker; set by spin_lock_init
};

// Called around every acquisition when lock-order checking is on; no-ops otherwise.
void __spin_lock_acquiring(spinlock_t *lock);
void __spin_lock_acquired(spinlock_t *lock);
void __spin_lock_released(spinlock_t *lock);
extern bool spin_lock_checking;

// Whether the calling thread holds lock (answers "is lock held at all" while
// lock-order checking is off, as held locks are tracked only while it is on).
bool __spin_lock_held_by_current(const spinlock_t *lock);
static inline bool __spin_lock_held(const spinlock_t *lock)
{
	if (spin_lock_checking)
		return __spin_lock_held_by_current(lock);
	return lock->locked.load(std::memory_order_relaxed);
}

static inline void __spin_relax()
{
#if defined(__x86_64__) || defined(__i386__)
	__builtin_ia32_pause();
#endif
}

static inline void spin_lock_bh(spinlock_t *lock)
{
	if (spin_lock_checking)
		__spin_lock_acquiring(lock);
	while (lock->locked.exchange(true, std::memory_order_acquire)) {
		while (lock->locked.load(std::memory_order_relaxed))
			__spin_relax();
	}
	if (spin_lock_checking)
		__spin_lock_acquired(lock);
}

static inline int spin_trylock_bh(spinlock_t *lock)
{
	if (lock->locked.exchange(true, std::memory_order_acquire))
		return 0;
	if (spin_lock_checking)
		__spin_lock_acquired(lock);
	return 1;
}

static inline void spin_unlock_bh(spinlock_t *lock)
{
	if (spin_lock_checking)
		__spin_lock_released(lock);
	lock->locked.store(false, std::memory_order_release);
}
