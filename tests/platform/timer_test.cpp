// Timers and the tick counter: expiry order, the 32-bit wrap, re-arming.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"

namespace {

// What ran, and the tick counter it saw.
struct Fired {
	unsigned long id;
	u32 now;
	bool operator==(const Fired &) const = default;
};
std::vector<Fired> runs;

// A timer inside a record of its own, as a driver embeds one: its handler
// finds the record from the timer.
struct Slot {
	unsigned long id;
	struct timer_list timer;
};

unsigned long id_of(struct timer_list *t)
{
	struct Slot *slot = from_timer(slot, t, timer);
	return slot->id;
}

void record(struct timer_list *t)
{
	runs.push_back({id_of(t), jiffies.load()});
}

class Timers : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset();
		runs.clear();
	}
	void TearDown() override { sim::reset(); }

	struct timer_list *timer(unsigned long id, void (*fn)(struct timer_list *) = record)
	{
		struct Slot &slot = pool[id];
		slot.id = id;
		timer_setup(&slot.timer, fn, 0);
		return &slot.timer;
	}

	struct Slot pool[8] = {};
};

std::ostream &operator<<(std::ostream &os, const Fired &r)
{
	return os << "{" << r.id << " at " << std::hex << r.now << std::dec << "}";
}

} // namespace

TEST_F(Timers, RunInExpiryOrderAcrossTheWrap)
{
	for (u32 start : {0u, 0xFFFFFF00u, 0x7FFFFFF0u}) {
		sim::reset();
		runs.clear();
		sim::set_jiffies(start);
		// Armed out of order; two share a tick and run in arming order.
		mod_timer(timer(1), start + 0x200);
		mod_timer(timer(2), start + 0x80);
		mod_timer(timer(3), start + 0x100);
		mod_timer(timer(4), start + 0x80);
		mod_timer(timer(5), start + 0x201); // after the window
		EXPECT_EQ(sim::pending_timers(), 5);
		sim::advance(0x200);
		const std::vector<Fired> want = {
		    {2, start + 0x80}, {4, start + 0x80}, {3, start + 0x100}, {1, start + 0x200}};
		EXPECT_EQ(runs, want) << "start " << std::hex << start;
		EXPECT_EQ(jiffies.load(), start + 0x200);
		EXPECT_EQ(sim::pending_timers(), 1);
		sim::advance(1);
		EXPECT_EQ(runs.back(), (Fired{5, start + 0x201}));
		EXPECT_EQ(sim::pending_timers(), 0);
	}
}

TEST_F(Timers, PastExpiryRunsAtTheCurrentTick)
{
	sim::set_jiffies(1000);
	mod_timer(timer(1), 10);
	mod_timer(timer(2), 1000);
	sim::advance(0);
	EXPECT_EQ(runs, (std::vector<Fired>{{1, 1000}, {2, 1000}}));
	sim::set_jiffies(5);
	mod_timer(timer(3), 6);
	sim::set_jiffies(50); // no timer runs on a set
	EXPECT_EQ(runs.size(), 2u);
	sim::advance(1);
	EXPECT_EQ(runs.back(), (Fired{3, 50}));
}

// Re-arms itself 100 ticks on, as the module's periodic handlers do.
struct timer_list *periodic = nullptr;
void rearm(struct timer_list *t)
{
	record(t);
	mod_timer(periodic, jiffies.load() + 100);
}

// Re-arms itself for the tick it runs at.
struct timer_list *eager = nullptr;
void rearm_now(struct timer_list *t)
{
	record(t);
	if (runs.size() < 4)
		mod_timer(eager, jiffies.load());
}

TEST_F(Timers, RearmingHandlerRunsAgainInTheSameAdvance)
{
	sim::set_jiffies(0xFFFFFF9Cu); // -100: the wrap falls inside the window
	periodic = timer(1, rearm);
	mod_timer(periodic, jiffies.load() + 100);
	sim::advance(350);
	EXPECT_EQ(runs, (std::vector<Fired>{{1, 0}, {1, 100}, {1, 200}}));
	EXPECT_EQ(sim::pending_timers(), 1);
	EXPECT_EQ(static_cast<u32>(periodic->expires), 300u);

	// A handler that re-arms for its own tick runs on the next tick, so an
	// advance always ends.
	runs.clear();
	sim::set_jiffies(10);
	del_timer(periodic);
	eager = timer(2, rearm_now);
	mod_timer(eager, 10);
	sim::advance(2);
	EXPECT_EQ(runs, (std::vector<Fired>{{2, 10}, {2, 11}, {2, 12}}));
}

TEST_F(Timers, ModAndDelReportWhetherPending)
{
	struct timer_list *t = timer(1);
	EXPECT_EQ(del_timer(t), 0);
	EXPECT_EQ(mod_timer(t, 50), 0);
	EXPECT_EQ(mod_timer(t, 60), 1) << "moved while pending";
	EXPECT_EQ(sim::pending_timers(), 1);
	sim::advance(55);
	EXPECT_TRUE(runs.empty()) << "the move replaced the first expiry";
	t->expires = 70;
	EXPECT_EQ(del_timer(t), 1);
	EXPECT_EQ(del_timer(t), 0);
	sim::advance(100);
	EXPECT_TRUE(runs.empty());
	t->expires = jiffies.load() + 1;
	add_timer(t);
	sim::advance(1);
	EXPECT_EQ(runs.size(), 1u);
	EXPECT_EQ(sim::pending_timers(), 0);
}

// A handler that blocks until another thread is inside del_timer_sync, then
// re-arms itself: del_timer_sync must wait for it and disarm it once more.
std::atomic<bool> handler_entered{false};
std::atomic<bool> deleter_calling{false};
std::atomic<bool> handler_returned{false};
struct timer_list *blocking = nullptr;
void block_then_rearm(struct timer_list *)
{
	handler_entered = true;
	while (!deleter_calling)
		std::this_thread::yield();
	for (int i = 0; i < 1000; ++i)
		std::this_thread::yield(); // let del_timer_sync get in first
	mod_timer(blocking, jiffies.load() + 10);
	handler_returned = true;
}

TEST_F(Timers, DelTimerSyncWaitsForARunningHandler)
{
	handler_entered = deleter_calling = handler_returned = false;
	blocking = timer(1, block_then_rearm);
	mod_timer(blocking, 5);
	bool returned_before_delete = true;
	std::thread deleter([&] {
		while (!handler_entered)
			std::this_thread::yield();
		deleter_calling = true;
		del_timer_sync(blocking);
		returned_before_delete = handler_returned.load();
	});
	sim::advance(5);
	deleter.join();
	EXPECT_TRUE(returned_before_delete) << "del_timer_sync returned while the handler ran";
	EXPECT_EQ(sim::pending_timers(), 0) << "the re-arm during the wait was undone";
}

// A handler that returns only after another thread's del_timer has returned:
// del_timer does not wait for a running handler (a waiting one would never
// return here), and a re-arm after it stands.
std::atomic<bool> plain_deleted{false};
struct timer_list *outlasting = nullptr;
void outlast_del_timer(struct timer_list *)
{
	handler_entered = true;
	while (!plain_deleted)
		std::this_thread::yield();
	mod_timer(outlasting, jiffies.load() + 10);
	handler_returned = true;
}

TEST_F(Timers, DelTimerDoesNotWaitForARunningHandler)
{
	handler_entered = handler_returned = plain_deleted = false;
	outlasting = timer(1, outlast_del_timer);
	mod_timer(outlasting, 5);
	int was_pending = -1;
	std::thread deleter([&] {
		while (!handler_entered)
			std::this_thread::yield();
		was_pending = del_timer(outlasting);
		plain_deleted = true;
	});
	sim::advance(5);
	deleter.join();
	EXPECT_EQ(was_pending, 0) << "a running timer is no longer pending";
	EXPECT_TRUE(handler_returned.load());
	EXPECT_EQ(sim::pending_timers(), 1) << "the handler's re-arm after del_timer stands";
	EXPECT_EQ(del_timer_sync(outlasting), 1);
	EXPECT_EQ(sim::pending_timers(), 0);
}
