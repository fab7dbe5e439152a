// What the parts of the simulated platform share among themselves.
#pragma once

#include "platform/platform.h"

// The simulated host's netlink socket record: only its address matters.
struct sock {
	int protocol; // netlink protocol number
};

namespace sim_internal {

// The generic netlink socket of the initial namespace.
extern struct sock genl_kernel_sock;

// Each part forgets its state on sim::reset() and disarms its failures on
// sim::clear_failures().
void reset_timers();
void reset_devices();
void clear_device_failures();
void reset_sockets();
void reset_frames();
void clear_user_failures();

bool notifier_chain_nonempty();

// Run every call_rcu callback queued so far, after a grace period (and those
// they queue): after the timers of each advance, at rcu_barrier and reset.
void run_rcu_callbacks();

} // namespace sim_internal
