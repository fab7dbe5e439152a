// Unloading while a timer handler runs: every handler re-arms its own timer,
// so shutdown must wait for the running handler and undo that re-arm before
// it frees the timer. Afterwards no timer is pending, nothing is left
// allocated, and moving the clock on runs nothing of the module's.
#include <atomic>
#include <thread>

#include "../module/module_fixture.h"

namespace {

void (*original_handler)(unsigned long);
std::atomic<bool> handler_entered{false};
std::atomic<bool> shutdown_started{false};
std::atomic<bool> handler_returned{false};
std::atomic<int> handler_runs{0};

// Stands in for the module's handler: holds on until shutdown is under way,
// then runs the module's own handler, which re-arms the timer.
void handler_outlasting_shutdown(unsigned long data)
{
	handler_runs++;
	handler_entered = true;
	while (!shutdown_started)
		std::this_thread::yield();
	for (int i = 0; i < 1000; ++i)
		std::this_thread::yield(); // let the shutdown reach the timer first
	original_handler(data);
	handler_returned = true;
}

struct TimerCase {
	const char *name;
	struct timer_list **timer;
};

TEST(ShutdownTimers, UnloadWaitsForAHandlerThatReArmsItself)
{
	const TimerCase cases[] = {{"binding aging", &dhcp_snp_aging_timer},
	                           {"deferred joins", &dhcp_snp_join_timer},
	                           {"server aging", &dhcp_snp_server_timer}};
	for (const TimerCase &c : cases) {
		SCOPED_TRACE(c.name);
		sim::reset();
		ASSERT_EQ(init_module(), 0);
		handler_entered = shutdown_started = handler_returned = false;
		handler_runs = 0;
		struct timer_list *t = *c.timer;
		original_handler = t->function;
		t->function = handler_outlasting_shutdown;

		std::thread clock([] { sim::advance(DHCP_SNP_FIRST_TIMER_TICKS); });
		while (!handler_entered)
			std::this_thread::yield();
		shutdown_started = true;
		cleanup_module();
		bool returned_before_unload = handler_returned;
		clock.join();

		EXPECT_TRUE(returned_before_unload) << "unload finished while the handler ran";
		EXPECT_EQ(*c.timer, nullptr);
		EXPECT_EQ(sim::pending_timers(), 0) << "the handler's re-arm was undone";
		EXPECT_EQ(sim::live_allocations(), 0) << "allocations left after unload";
		sim::advance(10 * DHCP_SNP_FIRST_TIMER_TICKS);
		EXPECT_EQ(handler_runs.load(), 1);
	}
	sim::reset();
}

} // namespace
