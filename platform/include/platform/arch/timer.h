// The user-space platforms' timer: its fields, which the platform's timer
// queue runs. Included by platform/timer.h.
#pragma once

#include "platform/types.h"

struct timer_list {
	unsigned long expires;                      // absolute tick (only the low 32 bits count)
	void (*function)(struct timer_list *timer); // handler, run in timer context
	u32 flags;                                  // what timer_setup was given
	void *platform; // reserved for the platform; timer_setup clears it
};
