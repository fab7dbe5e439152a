// The timer queue both platforms drive: which timers a run picks, the tick a
// handler sees, and how long the queue keeps a record of a timer.
#include <gtest/gtest.h>

#include <vector>

#include "common_timer_queue.h"
#include "platform/jiffies.h"

namespace {

struct Fired {
	unsigned long id;
	u32 tick;
	bool operator==(const Fired &) const = default;
};

platform::TimerQueue *queue = nullptr;
std::vector<Fired> fired;
u32 clock_now = 0;
struct timer_list pool[4];

void record(struct timer_list *t)
{
	fired.push_back({static_cast<unsigned long>(t - pool), clock_now});
}

int rearms = 0;
void rearm_once(struct timer_list *t)
{
	record(t);
	if (rearms++ == 0)
		queue->arm(t, clock_now); // for the tick being run: due at the next one
}

void delete_own(struct timer_list *t)
{
	record(t);
	queue->del(t);
}

class TimerQueueTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		queue = &q;
		fired.clear();
		clock_now = 0;
		rearms = 0;
	}
	struct timer_list *timer(unsigned long id, void (*fn)(struct timer_list *) = record)
	{
		q.init(&pool[id]);
		pool[id].function = fn;
		return &pool[id];
	}
	// Step the clock to each expiry, as the simulated platform does.
	void run(u32 start, u32 target)
	{
		auto enter = [](u32 due) {
			if (time_after(due, clock_now))
				clock_now = due;
			return clock_now;
		};
		auto invoke = [](void (*fn)(struct timer_list *), struct timer_list *t) { fn(t); };
		q.run(start, target, enter, invoke);
	}

	platform::TimerQueue q;
};

TEST_F(TimerQueueTest, RunsDueTimersEarliestFirstThenInArmingOrder)
{
	const u32 start = 0xFFFFFFF0u; // the window crosses the wrap
	clock_now = start;
	q.arm(timer(0), start + 0x20);
	q.arm(timer(1), start + 0x08);
	q.arm(timer(2), start + 0x20);
	q.arm(timer(3), start + 0x21); // beyond the target: stays pending
	run(start, start + 0x20);
	EXPECT_EQ(fired,
	          (std::vector<Fired>{{1, start + 0x08}, {0, start + 0x20}, {2, start + 0x20}}));
	EXPECT_EQ(q.pending(), 1);
}

// A timer has a record only while pending or running: one that ran without
// re-arming, or was disarmed, leaves nothing behind.
TEST_F(TimerQueueTest, KeepsARecordOnlyWhilePendingOrRunning)
{
	q.arm(timer(0), 5);
	q.arm(timer(1, rearm_once), 5);
	q.arm(timer(2, delete_own), 5);
	q.arm(timer(3), 50);
	EXPECT_EQ(q.tracked(), 4);
	run(0, 5);
	EXPECT_EQ(fired, (std::vector<Fired>{{0, 5}, {1, 5}, {2, 5}}));
	EXPECT_EQ(q.tracked(), 2) << "the re-armed timer and the later one";
	run(5, 6);
	EXPECT_EQ(fired.back(), (Fired{1, 6})) << "a re-arm for the tick being run waits a tick";
	EXPECT_EQ(q.tracked(), 1);
	EXPECT_EQ(q.del(&pool[3]), 1);
	EXPECT_EQ(q.del(&pool[3]), 0);
	EXPECT_EQ(q.del_sync(&pool[3]), 0);
	EXPECT_EQ(q.tracked(), 0);
	EXPECT_EQ(q.pending(), 0);
}

TEST_F(TimerQueueTest, ArmingReportsWhetherPendingAndReplacesTheExpiry)
{
	struct timer_list *t = timer(0);
	EXPECT_EQ(q.arm(t, 10), 0);
	EXPECT_EQ(q.arm(t, 30), 1);
	EXPECT_EQ(t->expires, 30u);
	run(0, 20);
	EXPECT_TRUE(fired.empty());
	q.init(t);
	EXPECT_EQ(q.pending(), 0) << "timer_setup leaves the timer disarmed";
	run(20, 40);
	EXPECT_TRUE(fired.empty());
}

} // namespace
