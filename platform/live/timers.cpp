// The tick counter and the kernel timers, run on the timer thread.
//
// The thread wakes at every tick boundary (a periodic timerfd at 4 ms), sets
// jiffies from CLOCK_MONOTONIC and runs every timer that has fallen due, the
// earliest expiry first (ties in arming order). A timer armed while the
// thread runs the timers of tick T for T or earlier runs at T + 1, as the
// kernel's timer wheel has already passed T.
#include "live/timers.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "live/fd.h"
#include "live/log.h"
#include "live/read_section.h"
#include "platform/jiffies.h"
#include "platform/timer.h"

std::atomic<u32> jiffies{0};

namespace {

constexpr u64 NS_PER_TICK = 1000000000ull / HZ;

struct TimerRec {
	bool pending = false;
	bool running = false; // its handler runs on the timer thread
	u32 due = 0;          // tick at which it runs
	u64 seq = 0;          // arming order
};

u64 monotonic_ns()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

} // namespace

struct live::TimerService::Impl {
	std::mutex mutex; // guards everything below
	std::condition_variable handler_done;
	std::unordered_map<struct timer_list *, TimerRec> timers;
	u64 arm_count = 0;
	bool in_tick = false; // the thread is running the timers of tick_now
	u32 tick_now = 0;
	std::thread::id runner;

	u32 initial = 0;
	u64 start_ns = 0;
	Fd tick_fd;
	Wakeup stop;
	std::thread thread;

	int arm_locked(struct timer_list *t, unsigned long expires);
	struct timer_list *next_due_locked(u32 now);
	void run_due(u32 now);
	void loop();
};

namespace {

std::atomic<live::TimerService::Impl *> active{nullptr};

} // namespace

int live::TimerService::Impl::arm_locked(struct timer_list *t, unsigned long expires)
{
	TimerRec &rec = timers[t];
	int was = rec.pending ? 1 : 0;
	t->expires = expires;
	u32 e = static_cast<u32>(expires);
	rec.due = in_tick && time_before_eq(e, tick_now) ? tick_now + 1 : e;
	rec.pending = true;
	rec.seq = ++arm_count;
	return was;
}

// The pending timer due at or before now with the earliest expiry.
struct timer_list *live::TimerService::Impl::next_due_locked(u32 now)
{
	struct timer_list *best = nullptr;
	const TimerRec *best_rec = nullptr;
	for (auto &[t, rec] : timers) {
		if (!rec.pending || time_after(rec.due, now))
			continue;
		if (!best_rec || time_before(rec.due, best_rec->due) ||
		    (rec.due == best_rec->due && rec.seq < best_rec->seq)) {
			best = t;
			best_rec = &rec;
		}
	}
	return best;
}

void live::TimerService::Impl::run_due(u32 now)
{
	std::unique_lock<std::mutex> lock(mutex);
	jiffies.store(now);
	in_tick = true;
	tick_now = now;
	while (struct timer_list *t = next_due_locked(now)) {
		TimerRec &rec = timers[t];
		rec.pending = false;
		rec.running = true;
		void (*fn)(unsigned long) = t->function;
		unsigned long data = t->data;
		lock.unlock();
		if (fn) {
			ReadSection section;
			fn(data);
		}
		lock.lock();
		auto it = timers.find(t);
		if (it != timers.end()) {
			it->second.running = false;
			if (!it->second.pending)
				timers.erase(it);
		}
		handler_done.notify_all();
	}
	in_tick = false;
}

void live::TimerService::Impl::loop()
{
	{
		std::lock_guard<std::mutex> guard(mutex);
		runner = std::this_thread::get_id();
	}
	while (stop.wait_readable(tick_fd.get(), "timer thread")) {
		u64 expirations;
		if (read(tick_fd.get(), &expirations, sizeof expirations) < 0)
			continue;
		u64 ticks = (monotonic_ns() - start_ns) / NS_PER_TICK;
		run_due(initial + static_cast<u32>(ticks));
	}
}

namespace live {

TimerService::TimerService() : impl_(std::make_unique<Impl>()) {}

TimerService::~TimerService()
{
	stop();
}

bool TimerService::start(u32 initial_ticks, std::string &err)
{
	Impl &s = *impl_;
	if (s.thread.joinable()) {
		err = "the timer thread already runs";
		return false;
	}
	if (!s.stop.valid()) {
		err = std::string("eventfd: ") + std::strerror(errno);
		return false;
	}
	s.tick_fd.reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
	if (!s.tick_fd.valid()) {
		err = std::string("timerfd: ") + std::strerror(errno);
		return false;
	}
	s.initial = initial_ticks;
	s.start_ns = monotonic_ns();
	jiffies.store(initial_ticks);
	// Absolute tick boundaries from the start, so ticks do not drift.
	struct itimerspec desc = {};
	u64 first = s.start_ns + NS_PER_TICK;
	desc.it_value.tv_sec = static_cast<time_t>(first / 1000000000ull);
	desc.it_value.tv_nsec = static_cast<long>(first % 1000000000ull);
	desc.it_interval.tv_nsec = static_cast<long>(NS_PER_TICK);
	if (timerfd_settime(s.tick_fd.get(), TFD_TIMER_ABSTIME, &desc, nullptr) < 0) {
		err = std::string("timerfd_settime: ") + std::strerror(errno);
		return false;
	}
	Impl *expected = nullptr;
	if (!active.compare_exchange_strong(expected, &s)) {
		err = "another timer service runs";
		return false;
	}
	s.thread = std::thread([&s] { s.loop(); });
	return true;
}

void TimerService::stop()
{
	Impl &s = *impl_;
	if (!s.thread.joinable())
		return;
	s.stop.notify();
	s.thread.join();
	s.stop.drain();
	Impl *self = &s;
	active.compare_exchange_strong(self, nullptr);
}

int pending_timers()
{
	TimerService::Impl *s = active.load();
	if (!s)
		return 0;
	std::lock_guard<std::mutex> guard(s->mutex);
	int n = 0;
	for (const auto &entry : s->timers)
		n += entry.second.pending ? 1 : 0;
	return n;
}

} // namespace live

void init_timer(struct timer_list *t)
{
	t->platform = nullptr;
	live::TimerService::Impl *s = active.load();
	if (!s)
		return;
	std::lock_guard<std::mutex> guard(s->mutex);
	auto it = s->timers.find(t);
	if (it != s->timers.end())
		it->second.pending = false;
}

void add_timer(struct timer_list *t)
{
	mod_timer(t, t->expires);
}

int mod_timer(struct timer_list *t, unsigned long expires)
{
	live::TimerService::Impl *s = active.load();
	if (!s) {
		t->expires = expires;
		return 0;
	}
	std::lock_guard<std::mutex> guard(s->mutex);
	return s->arm_locked(t, expires);
}

int del_timer(struct timer_list *t)
{
	live::TimerService::Impl *s = active.load();
	if (!s)
		return 0;
	std::unique_lock<std::mutex> lock(s->mutex);
	auto it = s->timers.find(t);
	if (it == s->timers.end())
		return 0;
	int was = it->second.pending ? 1 : 0;
	it->second.pending = false;
	if (it->second.running && s->runner != std::this_thread::get_id()) {
		s->handler_done.wait(lock, [s, t] {
			auto i = s->timers.find(t);
			return i == s->timers.end() || !i->second.running;
		});
		// The handler may have re-armed its timer meanwhile.
		it = s->timers.find(t);
		if (it != s->timers.end() && it->second.pending) {
			it->second.pending = false;
			was = 1;
		}
	}
	it = s->timers.find(t);
	if (it != s->timers.end() && !it->second.running)
		s->timers.erase(it);
	return was;
}
