// What the lock-order checker knows about the calling thread.
#pragma once

namespace platform {

// Spinlocks this thread holds (counted only while spin_lock_checking is on).
int spin_locks_held();
// Name of the innermost held spinlock, or null.
const char *innermost_spin_lock();

} // namespace platform
