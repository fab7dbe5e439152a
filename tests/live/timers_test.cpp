// The timer thread: expiry order across the wrap of the tick counter,
// re-arming from a handler, and del_timer and del_timer_sync against a
// running handler.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live/timers.h"
#include "live_support.h"
#include "platform/jiffies.h"
#include "platform/timer.h"

namespace {

struct TimerRun {
	unsigned long id; // the timer's place in timers
	u32 tick;         // jiffies while it ran
};

timer_list timers[4];

std::mutex runs_mutex;
std::vector<TimerRun> runs;

void record_run(unsigned long id)
{
	std::lock_guard<std::mutex> guard(runs_mutex);
	runs.push_back({id, jiffies.load()});
}

void record_timer(timer_list *t)
{
	record_run(static_cast<unsigned long>(t - timers));
}

size_t run_count()
{
	std::lock_guard<std::mutex> guard(runs_mutex);
	return runs.size();
}

class TimerThread : public ::testing::Test {
protected:
	void start(u32 initial)
	{
		{
			std::lock_guard<std::mutex> guard(runs_mutex);
			runs.clear();
		}
		std::string err;
		ASSERT_TRUE(service.start(initial, err)) << err;
	}
	void TearDown() override
	{
		for (auto &t : timers)
			del_timer(&t);
		service.stop();
	}

	live::TimerService service;
};

TEST_F(TimerThread, TimersRunInExpiryOrderAcrossTheWrap)
{
	const u32 initial = 0xfffffff0u;
	start(initial);
	EXPECT_EQ(jiffies.load(), initial) << "the counter starts where it was told";
	struct {
		unsigned long id;
		u32 offset; // expiry after the start
	} const arms[] = {{0, 24}, {1, 14}, {2, 18}, {3, 14}};
	for (const auto &a : arms) {
		timer_list &t = timers[a.id];
		timer_setup(&t, record_timer, 0);
		t.expires = initial + a.offset;
		add_timer(&t);
	}
	EXPECT_EQ(live::pending_timers(), 4);
	ASSERT_TRUE(livetest::eventually([] { return run_count() == 4; }));
	std::lock_guard<std::mutex> guard(runs_mutex);
	std::vector<unsigned long> order;
	for (const TimerRun &r : runs)
		order.push_back(r.id);
	// 14 and 14 (in arming order), 18 after the wrap, 24.
	EXPECT_EQ(order, (std::vector<unsigned long>{1, 3, 2, 0}));
	for (const TimerRun &r : runs)
		EXPECT_TRUE(time_after_eq(r.tick, initial + arms[r.id].offset))
		    << "timer " << r.id << " ran early";
	EXPECT_EQ(live::pending_timers(), 0);
}

// A handler that re-arms its timer for the tick being run, three times.
timer_list rearming;
std::atomic<int> rearm_runs{0};

void rearm_at_now(timer_list *)
{
	record_run(0);
	if (++rearm_runs < 3)
		mod_timer(&rearming, jiffies.load());
}

TEST_F(TimerThread, ARearmForTheTickBeingRunWaitsForTheNextTick)
{
	start(1000);
	rearm_runs = 0;
	timer_setup(&rearming, rearm_at_now, 0);
	rearming.expires = jiffies.load() + 1;
	add_timer(&rearming);
	ASSERT_TRUE(livetest::eventually([] { return rearm_runs.load() == 3; }));
	std::lock_guard<std::mutex> guard(runs_mutex);
	ASSERT_EQ(runs.size(), 3u);
	EXPECT_TRUE(time_before(runs[0].tick, runs[1].tick));
	EXPECT_TRUE(time_before(runs[1].tick, runs[2].tick));
	del_timer(&rearming);
}

TEST_F(TimerThread, ArmingReportsWhetherTheTimerWasPending)
{
	start(0);
	timer_list &t = timers[0];
	timer_setup(&t, record_timer, 0);
	EXPECT_EQ(mod_timer(&t, jiffies.load() + 100000), 0);
	EXPECT_EQ(mod_timer(&t, jiffies.load() + 100000), 1);
	EXPECT_EQ(del_timer(&t), 1);
	EXPECT_EQ(del_timer(&t), 0);
	EXPECT_EQ(live::pending_timers(), 0);
}

// A handler that waits until del_timer_sync is on its way, then re-arms itself.
timer_list slow;
std::atomic<bool> slow_entered{false}, deleting{false}, slow_finished{false};

void slow_handler(timer_list *)
{
	slow_entered = true;
	while (!deleting)
		std::this_thread::yield();
	// Give del_timer_sync every chance to be waiting already.
	for (int i = 0; i < 1000; ++i)
		std::this_thread::yield();
	mod_timer(&slow, jiffies.load() + 1);
	slow_finished = true;
}

TEST_F(TimerThread, DelTimerSyncWaitsForARunningHandlerAndUndoesItsRearm)
{
	start(500);
	slow_entered = deleting = slow_finished = false;
	timer_setup(&slow, slow_handler, 0);
	slow.expires = jiffies.load() + 1;
	add_timer(&slow);
	ASSERT_TRUE(livetest::eventually([] { return slow_entered.load(); }));
	deleting = true;
	del_timer_sync(&slow);
	EXPECT_TRUE(slow_finished.load()) << "del_timer_sync returned while the handler ran";
	EXPECT_EQ(live::pending_timers(), 0) << "the re-arm of the handler is undone";
}

// A handler that returns only after del_timer has returned on another thread:
// del_timer does not wait (a waiting one would never return here).
timer_list outlasting;
std::atomic<bool> outlasting_entered{false}, plainly_deleted{false}, outlasting_done{false};

void outlast_del_timer(timer_list *)
{
	outlasting_entered = true;
	while (!plainly_deleted)
		std::this_thread::yield();
	mod_timer(&outlasting, jiffies.load() + 100000);
	outlasting_done = true;
}

TEST_F(TimerThread, DelTimerDoesNotWaitForARunningHandler)
{
	start(700);
	outlasting_entered = plainly_deleted = outlasting_done = false;
	timer_setup(&outlasting, outlast_del_timer, 0);
	outlasting.expires = jiffies.load() + 1;
	add_timer(&outlasting);
	ASSERT_TRUE(livetest::eventually([] { return outlasting_entered.load(); }));
	EXPECT_EQ(del_timer(&outlasting), 0) << "a running timer is no longer pending";
	plainly_deleted = true;
	ASSERT_TRUE(livetest::eventually([] { return outlasting_done.load(); }));
	EXPECT_EQ(del_timer_sync(&outlasting), 1) << "the handler's re-arm after del_timer stood";
	EXPECT_EQ(live::pending_timers(), 0);
}

} // namespace
