// The kernel timers of one platform: their records, arming, disarming and the
// running of due handlers. Each platform owns one queue and drives it: the
// simulated one from sim::advance on the caller's thread, the live one from
// its timer thread at every tick.
//
// A timer has a record only while it is pending or its handler runs; the
// record goes when the handler returns without re-arming, or when the timer
// is disarmed while no handler runs. So the queue holds no trace of timers
// that were freed.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/timer.h"
#include "platform/types.h"

namespace platform {

class TimerQueue {
public:
	// Tells the platform that the timer due at tick due is about to run;
	// returns the tick the counter stands at while it runs.
	using EnterTick = std::function<u32(u32 due)>;
	// Calls a handler in the platform's timer context.
	using Invoke = std::function<void(void (*fn)(struct timer_list *), struct timer_list *t)>;

	// Not pending any more (timer_setup).
	void init(struct timer_list *t);
	// Arm t at expires, pending or not; 1 if it was pending. A timer armed
	// while the queue runs the timers of tick T, for T or earlier, is due at
	// T + 1, as the kernel's timer wheel has already passed T.
	int arm(struct timer_list *t, unsigned long expires);
	// Disarm t; 1 if it was pending. Never waits for a running handler.
	int del(struct timer_list *t);
	// Disarm t and wait until its handler, if it runs on another thread, has
	// returned; a re-arm from that handler is undone. Afterwards the timer is
	// neither pending nor running. 1 if it was pending at any point.
	int del_sync(struct timer_list *t);
	int pending();
	// Timers the queue holds a record of: pending or running.
	int tracked();
	// Run, on the calling thread, every timer due at or before target, the
	// earliest due first (due ticks compared as distances from start), ties
	// in arming order; timers that fall due meanwhile run too.
	void run(u32 start, u32 target, const EnterTick &enter, const Invoke &invoke);
	// Forget every timer.
	void clear();

private:
	struct Rec {
		bool pending = false;
		bool running = false; // its handler runs on runner
		u32 due = 0;          // tick at which it runs
		u64 seq = 0;          // arming order
		std::thread::id runner;
	};

	struct timer_list *next_due_locked(u32 start, u32 target);
	int disarm_locked(struct timer_list *t); // 1 if it was pending
	void forget_if_idle_locked(struct timer_list *t);

	std::mutex mutex_; // guards everything below
	std::condition_variable handler_done_;
	std::unordered_map<struct timer_list *, Rec> timers_;
	u64 arm_count_ = 0;
	bool running_ = false; // run() is running handlers
	u32 tick_ = 0;         // while running: the tick whose timers run
};

} // namespace platform
