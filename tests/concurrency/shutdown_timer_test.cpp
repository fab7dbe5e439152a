// Unloading while a timer handler runs: every handler re-arms its own timer,
// so shutdown must wait for the running handler and undo that re-arm before
// it frees the timer. Afterwards no timer is pending, nothing is left
// allocated, and moving the clock on runs nothing of the module's.
#include <thread>

#include "../module/module_fixture.h"
#include "../support/outlasting_handler.h"

namespace {

TEST(ShutdownTimers, UnloadWaitsForAHandlerThatReArmsItself)
{
	for (const outlasting::TimerCase &c : outlasting::kModuleTimers) {
		SCOPED_TRACE(c.name);
		sim::reset();
		ASSERT_EQ(init_module(), 0);
		outlasting::take_over(*c.timer);

		std::thread clock([] { sim::advance(DHCP_SNP_FIRST_TIMER_TICKS); });
		while (!outlasting::entered)
			std::this_thread::yield();
		outlasting::unloading = true;
		cleanup_module();
		bool returned_before_unload = outlasting::returned;
		clock.join();

		EXPECT_TRUE(returned_before_unload) << "unload finished while the handler ran";
		EXPECT_EQ(*c.timer, nullptr);
		EXPECT_EQ(sim::pending_timers(), 0) << "the handler's re-arm was undone";
		EXPECT_EQ(sim::live_allocations(), 0) << "allocations left after unload";
		sim::advance(10 * DHCP_SNP_FIRST_TIMER_TICKS);
		EXPECT_EQ(outlasting::runs.load(), 1);
	}
	sim::reset();
}

} // namespace
