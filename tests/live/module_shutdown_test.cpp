// The module on the live platform, unloaded while one of its timer handlers
// runs on the timer thread and re-arms its timer: unload waits for the
// handler, undoes the re-arm and frees the timer; nothing stays armed or
// allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common_alloc.h"
#include "core/dhcp_snp_main.h"
#include "live/device_table.h"
#include "live/timers.h"
#include "live_support.h"
#include "platform/jiffies.h"
#include "platform/timer.h"

namespace {

void (*original_handler)(unsigned long);
std::atomic<bool> handler_entered{false}, unloading{false}, handler_returned{false};
std::atomic<int> handler_runs{0};

// Holds on until unload is under way, then runs the module's handler, which
// re-arms the timer.
void handler_outlasting_unload(unsigned long data)
{
	handler_runs++;
	handler_entered = true;
	while (!unloading)
		std::this_thread::yield();
	for (int i = 0; i < 1000; ++i)
		std::this_thread::yield(); // let the unload reach the timer first
	original_handler(data);
	handler_returned = true;
}

struct TimerCase {
	const char *name;
	struct timer_list **timer;
};

TEST(LiveModuleShutdown, UnloadWaitsForATimerHandlerThatReArmsItself)
{
	const TimerCase cases[] = {{"binding aging", &dhcp_snp_aging_timer},
	                           {"deferred joins", &dhcp_snp_join_timer},
	                           {"server aging", &dhcp_snp_server_timer}};
	for (const TimerCase &c : cases) {
		SCOPED_TRACE(c.name);
		live::DeviceTable devices{[](const std::string &) { return false; }};
		ASSERT_TRUE(devices.install());
		live::TimerService timers;
		std::string err;
		ASSERT_TRUE(timers.start(live::DEFAULT_INITIAL_JIFFIES, err)) << err;
		long allocs_before = platform::alloc_live();
		ASSERT_EQ(init_module(), 0);
		handler_entered = unloading = handler_returned = false;
		handler_runs = 0;

		// Due at the next tick instead of 20 s after load.
		struct timer_list *t = *c.timer;
		original_handler = t->function;
		t->function = handler_outlasting_unload;
		mod_timer(t, jiffies.load() + 1);
		ASSERT_TRUE(livetest::eventually([] { return handler_entered.load(); }));
		unloading = true;
		cleanup_module();
		EXPECT_TRUE(handler_returned.load()) << "unload finished while the handler ran";
		EXPECT_EQ(*c.timer, nullptr);
		EXPECT_EQ(live::pending_timers(), 0) << "the handler's re-arm was undone";
		EXPECT_EQ(platform::alloc_live(), allocs_before) << "allocations left after unload";
		timers.stop();
		EXPECT_EQ(handler_runs.load(), 1);
	}
}

} // namespace
