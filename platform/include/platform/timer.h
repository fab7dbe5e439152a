// Kernel timers. A timer runs its function once when the tick counter reaches
// its expiry; handlers re-arm with mod_timer. The handler gets the timer;
// one embedded in a larger record finds the record with from_timer.
#pragma once

#include "platform/list.h"
#include "platform/types.h"

// struct timer_list is the build's (platform/arch/timer.h): the fields a
// user-space timer queue runs, or the kernel's own timer, whose calls that
// header then defines inline on the kernel's. The module sets and reads
// expires alone.
#include "platform/arch/timer.h"

// Prepare t for use with the handler fn: not pending, no handler state.
// flags are the kernel's timer flags (0: an ordinary timer); the platform
// runs every timer alike.
void timer_setup(struct timer_list *t, void (*fn)(struct timer_list *timer), unsigned int flags);

// The record of type typeof(*var) whose member timer_fieldname is the timer
// callback_timer, in a handler.
#define from_timer(var, callback_timer, timer_fieldname)                                           \
	container_of(callback_timer, __typeof__(*(var)), timer_fieldname)
// Arm t at t->expires. t must not be pending.
void add_timer(struct timer_list *t);
// Set the expiry and arm t, pending or not. Returns 1 if it was pending, else 0.
int mod_timer(struct timer_list *t, unsigned long expires);
// Disarm t. Returns 1 if it was pending, else 0. Does not wait for a handler
// that runs on another thread: it may still be running when del_timer returns.
int del_timer(struct timer_list *t);
// Disarm t and, if its handler runs on another thread, wait until it has
// returned; a handler that re-arms its own timer during that wait is disarmed
// once more, so after del_timer_sync returns the timer is neither pending nor
// running and may be freed. Returns 1 if it was pending, else 0. Process
// context only; the caller must not hold a lock that the handler takes.
int del_timer_sync(struct timer_list *t);
