// The tick counter and kernel timers, run by sim::advance on the calling thread.
#include <mutex>

#include "common_timer_queue.h"
#include "sim/sim.h"
#include "sim_internal.h"

std::atomic<u32> jiffies{0};

namespace {

platform::TimerQueue &queue = *new platform::TimerQueue; // never destroyed
std::mutex advance_mutex;                                // one advance at a time

} // namespace

void timer_setup(struct timer_list *t, void (*fn)(struct timer_list *), unsigned int flags)
{
	t->function = fn;
	t->flags = flags;
	queue.init(t);
}

void add_timer(struct timer_list *t)
{
	queue.arm(t, t->expires);
}

int mod_timer(struct timer_list *t, unsigned long expires)
{
	return queue.arm(t, expires);
}

int del_timer(struct timer_list *t)
{
	return queue.del(t);
}

int del_timer_sync(struct timer_list *t)
{
	return queue.del_sync(t);
}

namespace sim {

void set_jiffies(u32 ticks)
{
	jiffies.store(ticks);
}

void advance(u32 ticks)
{
	std::lock_guard<std::mutex> one_at_a_time(advance_mutex);
	u32 start = jiffies.load();
	u32 target = start + ticks;
	// The counter stands at each timer's expiry while its handler runs.
	auto enter = [](u32 due) {
		if (time_after(due, jiffies.load()))
			jiffies.store(due);
		return jiffies.load();
	};
	auto invoke = [](void (*fn)(struct timer_list *), struct timer_list *t) { fn(t); };
	queue.run(start, target, enter, invoke);
	jiffies.store(target);
	// Memory unlinked before or by the timers goes after them.
	sim_internal::run_rcu_callbacks();
}

int pending_timers()
{
	return queue.pending();
}

} // namespace sim

void sim_internal::reset_timers()
{
	queue.clear();
	jiffies.store(0);
}
