// Spinlocks taken with bottom halves disabled.
//
// Held only for short stretches that never sleep; a second locker spins
// until the holder lets go.
#pragma once

// spinlock_t and the locking calls, inline, are the build's
// (platform/arch/spinlock.h): user space's lock with the lock-order checker,
// or the kernel's own spinlock_t through the shim.
#include "platform/arch/spinlock.h"

// Record the lock's name (the lock-order checker reports by name) and release it.
void __spin_lock_init(spinlock_t *lock, const char *name);
#define spin_lock_init(lock) __spin_lock_init((lock), #lock)

// Take lock, spinning while another holds it, with bottom halves off until
// spin_unlock_bh.
void spin_lock_bh(spinlock_t *lock);
// Take lock only when it is free: 1 when taken, 0 (nothing done) when held.
// It never waits, so it needs no place in the lock order.
int spin_trylock_bh(spinlock_t *lock);
// Release lock; the caller holds it.
void spin_unlock_bh(spinlock_t *lock);
