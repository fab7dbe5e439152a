// The kernel build's mutex: the kernel's own struct mutex. Included by
// platform/mutex.h.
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
