// Spinlocks taken with bottom halves disabled: the kernel's own spinlock_t.
//
// The module sees the kernel's lock as opaque storage of its size and
// alignment (kernel_sizes.h, generated from the kernel tree the module is
// built against; the shim checks both at build time) followed by the name
// the module's static initialisers give. The kernel shim does the locking.
#pragma once

#include "kernel_sizes.h"
#include "platform/types.h"

extern "C" {
void kshim_spin_init(void *lock, const char *name);
void kshim_spin_lock_bh(void *lock);
void kshim_spin_unlock_bh(void *lock);
int kshim_spin_trylock_bh(void *lock);
void kshim_spin_assert_held(void *lock);
void kshim_relax(void);
}

struct spinlock_t {
	alignas(
	    DHCP_SNP_K_SPINLOCK_ALIGN) unsigned char lock[DHCP_SNP_K_SPINLOCK_SIZE]; // the kernel's
	const char *name; // the lock's name, for reports
};

static inline void __spin_lock_init(spinlock_t *lock, const char *name)
{
	lock->name = name;
	kshim_spin_init(lock->lock, name);
}
#define spin_lock_init(lock) __spin_lock_init((lock), #lock)

// A waiter's pause: in process context the processor goes to others.
static inline void __spin_relax()
{
	kshim_relax();
}

static inline void spin_lock_bh(spinlock_t *lock)
{
	kshim_spin_lock_bh(lock->lock);
}

// 1 when taken, 0 when another holds it: never waits.
static inline int spin_trylock_bh(spinlock_t *lock)
{
	return kshim_spin_trylock_bh(lock->lock);
}

static inline void spin_unlock_bh(spinlock_t *lock)
{
	kshim_spin_unlock_bh(lock->lock);
}
