// The timer queue shared by the simulated and the live platform.
#include "common_timer_queue.h"

#include "platform/jiffies.h"

namespace platform {

// Keeps a record, keyed by the timer's address, while a timer is armed or its handler runs, and
// drops it when neither holds. arm sets the due tick, and run repeatedly takes the earliest due
// record, releasing mutex_ around the handler so that it can call back into the queue. del_sync
// waits for a handler on another thread, woken through handler_done_. init cancels an earlier
// arming at the same address but keeps the record of a running handler.
void TimerQueue::init(struct timer_list *t)
{
	std::lock_guard<std::mutex> guard(mutex_);
	t->platform = nullptr;
	auto it = timers_.find(t);
	if (it != timers_.end()) {
		it->second.pending = false;
		forget_if_idle_locked(t);
	}
}

int TimerQueue::arm(struct timer_list *t, unsigned long expires)
{
	std::lock_guard<std::mutex> guard(mutex_);
	Rec &rec = timers_[t];
	int was = rec.pending ? 1 : 0;
	t->expires = expires;
	u32 e = static_cast<u32>(expires);
	// During a run, a timer armed for the current tick or earlier moves to the next one: at tick
	// 100, expires 100 becomes due at 101. Otherwise a handler re-arming itself for now would keep
	// run in the same tick forever.
	rec.due = running_ && time_before_eq(e, tick_) ? tick_ + 1 : e;
	rec.pending = true;
	rec.seq = ++arm_count_;
	return was;
}

int TimerQueue::del(struct timer_list *t)
{
	std::lock_guard<std::mutex> guard(mutex_);
	int was = disarm_locked(t);
	forget_if_idle_locked(t);
	return was;
}

int TimerQueue::del_sync(struct timer_list *t)
{
	std::unique_lock<std::mutex> lock(mutex_);
	int was = disarm_locked(t);
	auto it = timers_.find(t);
	// A handler deleting its own timer must not wait, as it would be waiting for itself.
	if (it != timers_.end() && it->second.running &&
	    it->second.runner != std::this_thread::get_id()) {
		// The record is looked up afresh at each wake, because the wait releases mutex_ and run or
		// clear may have erased it.
		handler_done_.wait(lock, [this, t] {
			auto i = timers_.find(t);
			return i == timers_.end() || !i->second.running;
		});
		// The handler may have re-armed its timer meanwhile.
		if (disarm_locked(t))
			was = 1;
	}
	forget_if_idle_locked(t);
	return was;
}

int TimerQueue::pending()
{
	std::lock_guard<std::mutex> guard(mutex_);
	int n = 0;
	for (const auto &entry : timers_)
		n += entry.second.pending ? 1 : 0;
	return n;
}

int TimerQueue::tracked()
{
	std::lock_guard<std::mutex> guard(mutex_);
	return static_cast<int>(timers_.size());
}

void TimerQueue::run(u32 start, u32 target, const EnterTick &enter, const Invoke &invoke)
{
	std::unique_lock<std::mutex> lock(mutex_);
	running_ = true;
	tick_ = start;
	while (struct timer_list *t = next_due_locked(start, target)) {
		Rec &rec = timers_[t];
		// enter is called with mutex_ held, so it must not call into the queue.
		tick_ = enter(rec.due);
		rec.pending = false;
		rec.running = true;
		rec.runner = std::this_thread::get_id();
		void (*fn)(struct timer_list *) = t->function;
		lock.unlock();
		if (fn)
			invoke(fn, t);
		lock.lock();
		// rec may be gone after the unlocked call, hence the new lookup. From here t serves only
		// as a key and is not dereferenced, so a handler may free its own timer.
		auto it = timers_.find(t);
		if (it != timers_.end()) {
			it->second.running = false;
			forget_if_idle_locked(t);
		}
		handler_done_.notify_all();
	}
	running_ = false;
}

void TimerQueue::clear()
{
	std::lock_guard<std::mutex> guard(mutex_);
	timers_.clear();
	arm_count_ = 0;
	handler_done_.notify_all();
}

struct timer_list *TimerQueue::next_due_locked(u32 start, u32 target)
{
	struct timer_list *best = nullptr;
	const Rec *best_rec = nullptr;
	for (auto &[t, rec] : timers_) {
		if (!rec.pending || !time_before_eq(rec.due, target))
			continue;
		if (best_rec) {
			// Signed distances from start keep the order across the counter's wrap: from
			// 0xfffffff0, due 0xfffffff8 is 8 away and due 4 is 20 away. Equal ticks go by arming
			// order.
			s32 a = static_cast<s32>(rec.due - start);
			s32 b = static_cast<s32>(best_rec->due - start);
			if (a > b || (a == b && rec.seq > best_rec->seq))
				continue;
		}
		best = t;
		best_rec = &rec;
	}
	return best;
}

int TimerQueue::disarm_locked(struct timer_list *t)
{
	auto it = timers_.find(t);
	if (it == timers_.end() || !it->second.pending)
		return 0;
	it->second.pending = false;
	return 1;
}

void TimerQueue::forget_if_idle_locked(struct timer_list *t)
{
	auto it = timers_.find(t);
	if (it != timers_.end() && !it->second.pending && !it->second.running)
		timers_.erase(it);
}

} // namespace platform
