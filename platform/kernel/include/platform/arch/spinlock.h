// The kernel build's spinlock: the kernel's own spinlock_t. Included by
// platform/spinlock.h.
//
// The module sees the kernel's lock as opaque storage of its size and
// alignment (kernel_sizes.h, generated from the kernel tree the module is
// built against; the shim checks both at build time) followed by the name
// the module's static initialisers give. The kernel shim does the locking.
#pragma once

#include "kernel_sizes.h"
#include "kshim.h"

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

static inline void spin_lock_bh(spinlock_t *lock)
{
	kshim_spin_lock_bh(lock->lock);
}

static inline int spin_trylock_bh(spinlock_t *lock)
{
	return kshim_spin_trylock_bh(lock->lock);
}

static inline void spin_unlock_bh(spinlock_t *lock)
{
	kshim_spin_unlock_bh(lock->lock);
}
