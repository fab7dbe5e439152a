// A stand-in for one of the module's timer handlers that outlasts the start
// of unload: it holds on until the test says unload is under way, then runs
// the module's own handler, which re-arms the timer. Shared by the unload
// tests of the simulated and the live platform.
#pragma once

#include <atomic>
#include <thread>

#include "core/dhcp_snp_main.h"

namespace outlasting {

inline void (*original)(struct timer_list *) = nullptr;
inline std::atomic<bool> entered{false};   // the stand-in runs
inline std::atomic<bool> unloading{false}; // set by the test as unload begins
inline std::atomic<bool> returned{false};  // the module's handler has returned
inline std::atomic<int> runs{0};

inline void handler(struct timer_list *timer)
{
	runs++;
	entered = true;
	while (!unloading)
		std::this_thread::yield();
	for (int i = 0; i < 1000; ++i)
		std::this_thread::yield(); // let the unload reach the timer first
	original(timer);
	returned = true;
}

// Put the stand-in in place of t's handler; earlier runs are forgotten.
inline void take_over(struct timer_list *t)
{
	entered = unloading = returned = false;
	runs = 0;
	original = t->function;
	t->function = handler;
}

struct TimerCase {
	const char *name;
	struct timer_list **timer;
};

inline const TimerCase kModuleTimers[] = {{"binding aging", &dhcp_snp_aging_timer},
                                          {"deferred joins", &dhcp_snp_join_timer},
                                          {"server aging", &dhcp_snp_server_timer}};

} // namespace outlasting
