// The tick counter and kernel timers, run by sim::advance on the calling thread.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "sim/sim.h"
#include "sim_internal.h"

std::atomic<u32> jiffies{0};

namespace {

struct TimerRec {
	bool pending = false;
	bool running = false; // its handler runs on runner
	u32 due = 0;          // tick at which it runs
	u64 seq = 0;          // arming order
	std::thread::id runner;
};

std::mutex timer_mutex; // guards everything below
std::condition_variable timer_done;
using TimerMap = std::unordered_map<struct timer_list *, TimerRec>;
TimerMap &timers = *new TimerMap; // never destroyed
u64 arm_count = 0;
bool advancing = false; // sim::advance is running handlers
u32 running_tick = 0;   // while advancing: the tick whose timers are run

std::mutex advance_mutex; // one advance at a time

TimerRec &record_of(struct timer_list *t)
{
	TimerRec &rec = timers[t];
	t->platform = &rec;
	return rec;
}

// Arm under timer_mutex. A timer armed for a tick whose timers are being run
// (or an earlier one) runs at the following tick, as the kernel's timer wheel
// has already passed that tick.
int arm_locked(struct timer_list *t, unsigned long expires)
{
	TimerRec &rec = record_of(t);
	int was = rec.pending ? 1 : 0;
	t->expires = expires;
	u32 e = static_cast<u32>(expires);
	rec.due = advancing && time_before_eq(e, running_tick) ? running_tick + 1 : e;
	rec.pending = true;
	rec.seq = ++arm_count;
	return was;
}

// The next timer due at or before target: earliest due tick (counted from
// start), then arming order.
struct timer_list *next_due_locked(u32 start, u32 target)
{
	struct timer_list *best = nullptr;
	const TimerRec *best_rec = nullptr;
	for (auto &[t, rec] : timers) {
		if (!rec.pending || !time_before_eq(rec.due, target))
			continue;
		if (!best_rec) {
			best = t;
			best_rec = &rec;
			continue;
		}
		s32 a = static_cast<s32>(rec.due - start);
		s32 b = static_cast<s32>(best_rec->due - start);
		if (a < b || (a == b && rec.seq < best_rec->seq)) {
			best = t;
			best_rec = &rec;
		}
	}
	return best;
}

} // namespace

void init_timer(struct timer_list *t)
{
	std::lock_guard<std::mutex> guard(timer_mutex);
	record_of(t).pending = false;
}

void add_timer(struct timer_list *t)
{
	std::lock_guard<std::mutex> guard(timer_mutex);
	arm_locked(t, t->expires);
}

int mod_timer(struct timer_list *t, unsigned long expires)
{
	std::lock_guard<std::mutex> guard(timer_mutex);
	return arm_locked(t, expires);
}

int del_timer(struct timer_list *t)
{
	std::unique_lock<std::mutex> lock(timer_mutex);
	auto it = timers.find(t);
	if (it == timers.end())
		return 0;
	int was = it->second.pending ? 1 : 0;
	it->second.pending = false;
	if (it->second.running && it->second.runner != std::this_thread::get_id()) {
		timer_done.wait(lock, [t] {
			auto i = timers.find(t);
			return i == timers.end() || !i->second.running;
		});
		// The handler may have re-armed its timer meanwhile.
		it = timers.find(t);
		if (it != timers.end() && it->second.pending) {
			it->second.pending = false;
			was = 1;
		}
	}
	return was;
}

namespace sim {

void set_jiffies(u32 ticks)
{
	jiffies.store(ticks);
}

void advance(u32 ticks)
{
	std::lock_guard<std::mutex> one_at_a_time(advance_mutex);
	std::unique_lock<std::mutex> lock(timer_mutex);
	u32 start = jiffies.load();
	u32 target = start + ticks;
	advancing = true;
	running_tick = start;
	while (struct timer_list *t = next_due_locked(start, target)) {
		TimerRec &rec = timers[t];
		if (time_after(rec.due, jiffies.load()))
			jiffies.store(rec.due);
		running_tick = jiffies.load();
		rec.pending = false;
		rec.running = true;
		rec.runner = std::this_thread::get_id();
		void (*fn)(unsigned long) = t->function;
		unsigned long data = t->data;
		lock.unlock();
		if (fn)
			fn(data);
		lock.lock();
		auto it = timers.find(t);
		if (it != timers.end())
			it->second.running = false;
		timer_done.notify_all();
	}
	jiffies.store(target);
	advancing = false;
}

int pending_timers()
{
	std::lock_guard<std::mutex> guard(timer_mutex);
	int n = 0;
	for (const auto &entry : timers)
		n += entry.second.pending ? 1 : 0;
	return n;
}

} // namespace sim

void sim_internal::reset_timers()
{
	std::lock_guard<std::mutex> guard(timer_mutex);
	timers.clear();
	arm_count = 0;
	jiffies.store(0);
	timer_done.notify_all();
}
