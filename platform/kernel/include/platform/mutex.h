// Sleeping locks, for process context only: the kernel's own struct mutex.
//
// The module sees the kernel's mutex as opaque storage of its size and
// alignment (kernel_sizes.h; checked by the shim at build time). A kernel
// mutex cannot be initialised at compile time without its layout, so a
// mutex defined with DEFINE_MUTEX is initialised by its first user.
#pragma once

#include "kernel_sizes.h"

struct mutex {
	alignas(DHCP_SNP_K_MUTEX_ALIGN) unsigned char lock[DHCP_SNP_K_MUTEX_SIZE]; // the kernel's
	int state;        // 0 storage not initialised, 1 being initialised, 2 ready
	const char *name; // for reports
};

// A mutex defined unlocked at compile time.
#define DEFINE_MUTEX(mutexname) struct mutex mutexname = {{}, 0, #mutexname}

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
