// Whole-host controls of the simulated platform: reset, failures, state.
#include "common_alloc.h"
#include "common_genl.h"
#include "common_hooks.h"
#include "common_proc.h"
#include "sim/sim.h"

#include "common_locks.h"
#include "sim_internal.h"

namespace sim {

void reset()
{
	// What waits for a grace period is freed while its allocator still counts it.
	sim_internal::run_rcu_callbacks();
	sim::on_grace_period(nullptr);
	sim_internal::reset_devices();
	sim_internal::reset_timers();
	sim_internal::reset_sockets();
	sim_internal::reset_frames();
	sim_internal::clear_user_failures();
	platform::nf_reset();
	platform::proc_reset();
	platform::set_lockdep_report(nullptr);
	platform::set_spin_lock_watch(nullptr);
	// Comes last because the resets above may still free memory that the allocator is counting.
	platform::alloc_reset();
}

void fail_alloc(unsigned nth, unsigned count)
{
	platform::alloc_fail(nth, count);
}

// The failure stays armed until a registration uses it up or clear_failures() sets it back to 0.
void fail_hook()
{
	platform::nf_fail_next_register(-ENOMEM);
}

void lock_checking(bool on)
{
	spin_lock_checking = on;
	// Switching on starts an empty record; switching off keeps the pairs, so lock_pairs() can
	// still be read afterwards.
	if (on)
		platform::spin_lock_pairs_clear();
}

std::vector<std::pair<std::string, std::string>> lock_pairs()
{
	return platform::spin_lock_pairs();
}

void before_spin_lock(std::function<void(const std::string &name)> watch)
{
	platform::set_spin_lock_watch(std::move(watch));
}

void on_lock_failure(std::function<void(const std::string &what)> report)
{
	platform::set_lockdep_report(std::move(report));
}

bool alloc_failure_pending()
{
	return platform::alloc_failure_pending();
}

// Disarms the injected failures but leaves devices, timers and allocations as they are, unlike
// reset().
void clear_failures()
{
	platform::alloc_clear_failure();
	platform::nf_fail_next_register(0);
	platform::proc_clear_failures();
	platform::genl_fail_next_register(0);
	sim_internal::clear_device_failures();
	sim_internal::clear_user_failures();
}

long live_allocations()
{
	return platform::alloc_live();
}

// Hook, notifier and genl are reduced to 0 or 1, so three registered hooks give hook = 1, while
// allocs, timers and proc keep their counts. The values are read one after another, so threads
// still running can change some in between.
Stat stat()
{
	Stat s;
	s.allocs = live_allocations();
	s.hook = hooks_registered() > 0 ? 1 : 0;
	s.notifier = notifier_registered() ? 1 : 0;
	s.genl = families_registered() > 0 ? 1 : 0;
	s.timers = pending_timers();
	s.proc = proc_entries();
	return s;
}

} // namespace sim
