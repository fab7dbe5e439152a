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
#include <cstring>
#include <thread>

#include "common_timer_queue.h"
#include "live/fd.h"
#include "live/log.h"
#include "live/read_section.h"
#include "platform/jiffies.h"
#include "platform/timer.h"

std::atomic<u32> jiffies{0};

namespace {

constexpr u64 NS_PER_TICK = 1000000000ull / HZ;

u64 monotonic_ns()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

} // namespace

struct live::TimerService::Impl {
	platform::TimerQueue queue;

	u32 initial = 0;
	u64 start_ns = 0;
	Fd tick_fd;
	Wakeup stop;
	std::thread thread;

	void run_due(u32 now);
	void loop();
};

namespace {

std::atomic<live::TimerService::Impl *> active{nullptr};

} // namespace

void live::TimerService::Impl::run_due(u32 now)
{
	jiffies.store(now);
	auto enter = [now](u32) { return now; };
	auto invoke = [](void (*fn)(struct timer_list *), struct timer_list *t) {
		ReadSection section;
		fn(t);
	};
	queue.run(now, now, enter, invoke);
}

void live::TimerService::Impl::loop()
{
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
	return s ? s->queue.pending() : 0;
}

} // namespace live

void timer_setup(struct timer_list *t, void (*fn)(struct timer_list *), unsigned int flags)
{
	t->function = fn;
	t->flags = flags;
	t->platform = nullptr;
	if (live::TimerService::Impl *s = active.load())
		s->queue.init(t);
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
	return s->queue.arm(t, expires);
}

int del_timer(struct timer_list *t)
{
	live::TimerService::Impl *s = active.load();
	return s ? s->queue.del(t) : 0;
}

int del_timer_sync(struct timer_list *t)
{
	live::TimerService::Impl *s = active.load();
	return s ? s->queue.del_sync(t) : 0;
}
