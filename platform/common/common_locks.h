// What the lock-order checker knows about the calling thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Spinlocks this thread holds (counted only while spin_lock_checking is on).
int spin_locks_held();
// Every (outer, inner) pair of spinlocks held at once since the last clear,
// by lock name (without the '&' of spin_lock_init(&x)).
std::vector<std::pair<std::string, std::string>> spin_lock_pairs();
void spin_lock_pairs_clear();
// Called with the lock's name before each spinlock is taken, on the taking
// thread, while lock-order checking is on (null: nothing is called).
using SpinLockWatch = std::function<void(const std::string &name)>;
void set_spin_lock_watch(SpinLockWatch watch);
// Name of the innermost held spinlock, or null.
const char *innermost_spin_lock();

// What a broken locking rule does: the installed report gets a description;
// without one it is printed and the process aborts.
using LockdepReport = std::function<void(const std::string &what)>;
void set_lockdep_report(LockdepReport report); // null restores the default
void lockdep_report(const std::string &what);

} // namespace platform
