// The tick counter and the kernel timers of the live platform.
//
// While a TimerService runs, jiffies follows CLOCK_MONOTONIC at 250 ticks per
// second from the initial value, and timers armed with add_timer/mod_timer
// run on its one thread, in expiry order (compared across the wrap of the
// counter), the counter standing at the tick being run. Without a running
// service the timer functions only keep their records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace live {

// The kernel's own start value: the counter wraps five minutes after start,
// so code that compares ticks wrongly fails early.
inline constexpr std::uint32_t DEFAULT_INITIAL_JIFFIES = static_cast<std::uint32_t>(-300 * 250);

class TimerService {
public:
	TimerService();
	~TimerService(); // stops the thread
	TimerService(const TimerService &) = delete;
	TimerService &operator=(const TimerService &) = delete;

	// Set the counter to initial and start the thread; false with a reason.
	bool start(std::uint32_t initial, std::string &err);
	// Stop the thread after the handler running now, if any; the counter
	// stays where it was. Pending timers stay armed but never run.
	void stop();

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

// Timers armed and not yet run (the live platform's own count).
int pending_timers();

} // namespace live
