// Sleeping locks, for process context only.
//
// A mutex may be held across calls that sleep (kmalloc(GFP_KERNEL), user
// copies); a second locker sleeps until the holder lets go instead of
// spinning, so a holder that sleeps cannot starve a waiter on its processor.
// Never taken in bottom-half or timer context, nor with a spinlock held.
#pragma once

// The mutex itself and DEFINE_MUTEX are the build's: user space's or the
// kernel's (platform/arch/mutex.h).
#include "platform/arch/mutex.h"

// Record the name and release it.
void __mutex_init(struct mutex *lock, const char *name);
#define mutex_init(lock) __mutex_init((lock), #lock)

// Take lock, sleeping while another thread holds it. Not recursive.
void mutex_lock(struct mutex *lock);
// Release lock; the caller holds it.
void mutex_unlock(struct mutex *lock);
// Take lock if it is free: 1 when taken, 0 when another holder has it.
int mutex_trylock(struct mutex *lock);
// 1 while any thread holds lock.
int mutex_is_locked(struct mutex *lock);
