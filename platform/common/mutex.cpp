// Sleeping locks: a three-state lock word on which waiters sleep
// (std::atomic wait and notify: a futex on Linux), so that a second locker
// sleeps while the holder sleeps. Acquire and release ordering as a kernel
// mutex gives; ThreadSanitizer understands it.
#include <string>

#include "common_locks.h"
#include "platform/lockdep.h"

namespace {

constexpr int FREE = 0;
constexpr int HELD = 1;
constexpr int CONTENDED = 2; // held, and a waiter may sleep on it

// The address of a thread-local object tells the threads apart.
thread_local char thread_token;

const void *current_token()
{
	return &thread_token;
}

const char *name_of(const struct mutex *lock)
{
	return lock->name ? lock->name : "?";
}

} // namespace

void __mutex_init(struct mutex *lock, const char *name)
{
	lock->name = name;
	lock->owner.store(nullptr, std::memory_order_relaxed);
	lock->state.store(FREE, std::memory_order_release);
}

void mutex_lock(struct mutex *lock)
{
	if (spin_lock_checking && platform::spin_locks_held() > 0)
		platform::lockdep_report(std::string("mutex_lock(") + name_of(lock) +
		                         ") may sleep but spinlock " +
		                         platform::innermost_spin_lock() + " is held");
	int c = FREE;
	if (!lock->state.compare_exchange_strong(c, HELD, std::memory_order_acquire)) {
		if (c != CONTENDED)
			c = lock->state.exchange(CONTENDED, std::memory_order_acquire);
		while (c != FREE) {
			lock->state.wait(CONTENDED, std::memory_order_relaxed);
			c = lock->state.exchange(CONTENDED, std::memory_order_acquire);
		}
	}
	lock->owner.store(current_token(), std::memory_order_relaxed);
}

int mutex_trylock(struct mutex *lock)
{
	int c = FREE;
	if (!lock->state.compare_exchange_strong(c, HELD, std::memory_order_acquire))
		return 0;
	lock->owner.store(current_token(), std::memory_order_relaxed);
	return 1;
}

void mutex_unlock(struct mutex *lock)
{
	if (lock->owner.load(std::memory_order_relaxed) != current_token())
		platform::lockdep_report(std::string("mutex_unlock(") + name_of(lock) +
		                         ") by a thread that does not hold it");
	lock->owner.store(nullptr, std::memory_order_relaxed);
	if (lock->state.exchange(FREE, std::memory_order_release) == CONTENDED)
		lock->state.notify_one();
}

int mutex_is_locked(struct mutex *lock)
{
	return lock->state.load(std::memory_order_relaxed) != FREE ? 1 : 0;
}

int __mutex_held_by_current(const struct mutex *lock)
{
	return lock->owner.load(std::memory_order_relaxed) == current_token() ? 1 : 0;
}
