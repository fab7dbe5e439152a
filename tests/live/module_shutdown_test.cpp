// The module on the live platform, unloaded while one of its timer handlers
// runs on the timer thread and re-arms its timer: unload waits for the
// handler, undoes the re-arm and frees the timer; nothing stays armed or
// allocated.
#include <gtest/gtest.h>

#include <string>

#include "../support/outlasting_handler.h"
#include "common_alloc.h"
#include "live/device_table.h"
#include "live/timers.h"
#include "live_support.h"
#include "platform/jiffies.h"
#include "platform/timer.h"

namespace {

TEST(LiveModuleShutdown, UnloadWaitsForATimerHandlerThatReArmsItself)
{
	for (const outlasting::TimerCase &c : outlasting::kModuleTimers) {
		SCOPED_TRACE(c.name);
		live::DeviceTable devices{[](const std::string &) { return false; }};
		ASSERT_TRUE(devices.install());
		live::TimerService timers;
		std::string err;
		ASSERT_TRUE(timers.start(live::DEFAULT_INITIAL_JIFFIES, err)) << err;
		long allocs_before = platform::alloc_live();
		ASSERT_EQ(init_module(), 0);
		outlasting::take_over(*c.timer);

		mod_timer(*c.timer, jiffies.load() + 1); // not 20 s after load
		ASSERT_TRUE(livetest::eventually([] { return outlasting::entered.load(); }));
		outlasting::unloading = true;
		cleanup_module();
		EXPECT_TRUE(outlasting::returned.load()) << "unload finished while the handler ran";
		EXPECT_EQ(*c.timer, nullptr);
		EXPECT_EQ(live::pending_timers(), 0) << "the handler's re-arm was undone";
		EXPECT_EQ(platform::alloc_live(), allocs_before) << "allocations left after unload";
		timers.stop();
		EXPECT_EQ(outlasting::runs.load(), 1);
	}
}

} // namespace
