// Spinlock initialisation and the lock-order checker's bookkeeping.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "common_locks.h"
#include "platform/spinlock.h"

// Tracks the spinlocks each thread holds while checking is on, and records by name which were held
// together. spin_lock_bh announces a lock before spinning and reports it once taken; the release
// is reported before the lock is let go. The held list belongs to the thread, while the pairs and
// the watch are shared under pairs_mutex. held_count keeps counting past MAX_HELD though the array
// is full, so it must be bounded before it serves as an index.
bool spin_lock_checking = false;

namespace {

// The locks this thread holds, innermost last.
constexpr int MAX_HELD = 16;
thread_local spinlock_t *held_locks[MAX_HELD];
thread_local int held_count = 0;

// Every (outer, inner) pair of locks seen held at once, by name.
std::mutex pairs_mutex;
std::set<std::pair<std::string, std::string>> seen_pairs;
platform::SpinLockWatch spin_lock_watch; // guarded by pairs_mutex

std::string lock_name(const spinlock_t *lock)
{
	const char *name = lock->name ? lock->name : "?";
	return name[0] == '&' ? name + 1 : name; // spin_lock_init(&x) names it "&x"
}

void record_pairs(const spinlock_t *inner)
{
	int top = held_count < MAX_HELD ? held_count : MAX_HELD;
	if (top == 0)
		return;
	std::lock_guard<std::mutex> guard(pairs_mutex);
	// Pairs the new lock with every tracked one, not just the innermost: taking C while holding A
	// and B adds (A, C) and (B, C).
	for (int i = 0; i < top; ++i)
		seen_pairs.emplace(lock_name(held_locks[i]), lock_name(inner));
}

} // namespace

void __spin_lock_init(spinlock_t *lock, const char *name)
{
	lock->name = name;
	lock->locked.store(false, std::memory_order_release);
}

void __spin_lock_acquiring(spinlock_t *lock)
{
	platform::SpinLockWatch watch;
	{
		std::lock_guard<std::mutex> guard(pairs_mutex);
		// Copied under the mutex but called without it, so the watch can call the functions below
		// that take pairs_mutex.
		watch = spin_lock_watch;
	}
	if (watch)
		watch(lock_name(lock));
}

void __spin_lock_acquired(spinlock_t *lock)
{
	// Must come before the lock is stored, or it would be paired with itself.
	record_pairs(lock);
	if (held_count < MAX_HELD)
		held_locks[held_count] = lock;
	++held_count;
}

void __spin_lock_released(spinlock_t *lock)
{
	if (held_count == 0)
		return; // checking was switched on while the lock was held
	int top = held_count < MAX_HELD ? held_count : MAX_HELD;
	// Locks may be released in any order; closing the gap keeps the nesting order, so A, B, C
	// without B becomes A, C.
	for (int i = top - 1; i >= 0; --i) {
		if (held_locks[i] == lock) {
			for (int j = i; j + 1 < top; ++j)
				held_locks[j] = held_locks[j + 1];
			break;
		}
	}
	--held_count;
}

bool __spin_lock_held_by_current(const spinlock_t *lock)
{
	if (held_count > MAX_HELD)
		return lock->locked.load(std::memory_order_relaxed); // beyond what is tracked
	for (int i = 0; i < held_count; ++i)
		if (held_locks[i] == lock)
			return true;
	return false;
}

namespace platform {

int spin_locks_held()
{
	return held_count;
}

std::vector<std::pair<std::string, std::string>> spin_lock_pairs()
{
	std::lock_guard<std::mutex> guard(pairs_mutex);
	return {seen_pairs.begin(), seen_pairs.end()};
}

void set_spin_lock_watch(SpinLockWatch watch)
{
	std::lock_guard<std::mutex> guard(pairs_mutex);
	spin_lock_watch = std::move(watch);
}

void spin_lock_pairs_clear()
{
	std::lock_guard<std::mutex> guard(pairs_mutex);
	seen_pairs.clear();
}

const char *innermost_spin_lock()
{
	if (held_count == 0)
		return nullptr;
	int top = held_count < MAX_HELD ? held_count : MAX_HELD;
	// The name as given to spin_lock_init, with the leading & that lock_name strips.
	const char *name = held_locks[top - 1]->name;
	return name ? name : "?";
}

} // namespace platform
