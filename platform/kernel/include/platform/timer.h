// Kernel timers: the kernel's struct timer_list inside the record the module
// fills (expiry, handler, argument). The kernel timer lives in opaque storage
// of its size (kernel_sizes.h, checked by the shim at build time); its
// callback finds the record around it and runs the module's handler.
#pragma once

#include "kernel_sizes.h"
#include "platform/types.h"

struct timer_list {
	unsigned long expires;                // absolute tick (only the low 32 bits count)
	void (*function)(unsigned long data); // handler, run in timer context
	unsigned long data;                   // argument passed to the handler
	alignas(DHCP_SNP_K_TIMER_ALIGN) unsigned char ktimer[DHCP_SNP_K_TIMER_SIZE]; // the kernel's
};

// Prepare t for use: not pending (timer_setup on the kernel timer).
void init_timer(struct timer_list *t);
// Arm t at t->expires. t must not be pending.
void add_timer(struct timer_list *t);
// Set the expiry and arm t, pending or not. Returns 1 if it was pending, else 0.
int mod_timer(struct timer_list *t, unsigned long expires);
// Disarm t. Returns 1 if it was pending, else 0. Does not wait for a handler
// that runs on another processor.
int del_timer(struct timer_list *t);
// Disarm t and wait for a running handler (the kernel's del_timer_sync); a
// handler that re-arms its own timer meanwhile is disarmed once more, so
// afterwards t may be freed. Process context only.
int del_timer_sync(struct timer_list *t);
