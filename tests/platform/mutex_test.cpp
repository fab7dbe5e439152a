// Sleeping locks and lock assertions: trylock and lock semantics, a waiter
// that sleeps until the holder lets go, mutual exclusion under contention,
// and which holders satisfy lockdep_assert_held.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/lockdep.h"
#include "sim/sim.h"

namespace {

// A lock word of 2 means a locker found the mutex held and sleeps on it.
constexpr int kContended = 2;

class LockTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset();
		mutex_init(&m);
		spin_lock_init(&s);
		sim::on_lock_failure([this](const std::string &what) { reports.push_back(what); });
	}
	void TearDown() override
	{
		sim::lock_checking(false);
		sim::reset();
	}

	struct mutex m;
	spinlock_t s;
	std::vector<std::string> reports; // by one thread at a time
};

TEST_F(LockTest, TrylockTakesOnlyAFreeMutex)
{
	EXPECT_EQ(mutex_is_locked(&m), 0);
	EXPECT_EQ(mutex_trylock(&m), 1);
	EXPECT_EQ(mutex_is_locked(&m), 1);
	EXPECT_EQ(mutex_trylock(&m), 0) << "not recursive";
	int other = -1;
	std::thread([&] { other = mutex_trylock(&m); }).join();
	EXPECT_EQ(other, 0);
	mutex_unlock(&m);
	EXPECT_EQ(mutex_is_locked(&m), 0);
	std::thread([&] {
		other = mutex_trylock(&m);
		mutex_unlock(&m);
	}).join();
	EXPECT_EQ(other, 1);
	mutex_lock(&m);
	EXPECT_EQ(mutex_trylock(&m), 0);
	mutex_unlock(&m);
	EXPECT_TRUE(reports.empty());
}

TEST_F(LockTest, AWaiterSleepsUntilTheHolderLetsGo)
{
	int shared = 0; // written under the mutex only
	mutex_lock(&m);
	int seen = -1;
	std::thread waiter([&] {
		mutex_lock(&m);
		seen = shared;
		mutex_unlock(&m);
	});
	while (m.state.load() != kContended)
		std::this_thread::yield();
	shared = 42; // the waiter cannot be past mutex_lock yet
	mutex_unlock(&m);
	waiter.join();
	EXPECT_EQ(seen, 42);
	EXPECT_EQ(mutex_is_locked(&m), 0);
}

TEST_F(LockTest, ContendedLockersExcludeEachOther)
{
	constexpr int kThreads = 8, kRounds = 2000;
	long counter = 0; // a plain word: a lost update shows a broken exclusion
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t] {
			for (int i = 0; i < kRounds; ++i) {
				if ((i + t) % 3 == 0) {
					while (!mutex_trylock(&m))
						std::this_thread::yield();
				} else {
					mutex_lock(&m);
				}
				long v = counter;
				if (i % 64 == 0)
					std::this_thread::yield(); // sleep-ish while holding it
				counter = v + 1;
				mutex_unlock(&m);
			}
		});
	for (auto &th : threads)
		th.join();
	EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
	EXPECT_EQ(mutex_is_locked(&m), 0);
}

enum class Holder { none, caller, other_thread };

struct AssertCase {
	const char *name;
	Holder holder;
	bool spin;     // a spinlock (else the mutex)
	bool checking; // lock-order checking on
	bool reported;
};

TEST_F(LockTest, AssertHeldReportsALockTheCallerDoesNotHold)
{
	const AssertCase cases[] = {
	    {"mutex held by the caller", Holder::caller, false, false, false},
	    {"mutex free", Holder::none, false, false, true},
	    {"mutex held by another thread", Holder::other_thread, false, false, true},
	    {"spinlock held by the caller, checking", Holder::caller, true, true, false},
	    {"spinlock free, checking", Holder::none, true, true, true},
	    {"spinlock of another thread, checking", Holder::other_thread, true, true, true},
	    {"spinlock held by the caller", Holder::caller, true, false, false},
	    {"spinlock free", Holder::none, true, false, true},
	    // Without checking only "held at all" is known.
	    {"spinlock of another thread", Holder::other_thread, true, false, false},
	};
	for (const AssertCase &c : cases) {
		SCOPED_TRACE(c.name);
		reports.clear();
		sim::lock_checking(c.checking);
		std::atomic<bool> taken{false}, done{false};
		std::thread other;
		auto take = [&] { c.spin ? spin_lock_bh(&s) : mutex_lock(&m); };
		auto release = [&] { c.spin ? spin_unlock_bh(&s) : mutex_unlock(&m); };
		if (c.holder == Holder::caller)
			take();
		if (c.holder == Holder::other_thread) {
			other = std::thread([&] {
				take();
				taken = true;
				while (!done)
					std::this_thread::yield();
				release();
			});
			while (!taken)
				std::this_thread::yield();
		}
		c.spin ? lockdep_assert_held(&s) : lockdep_assert_held(&m);
		if (c.holder == Holder::caller)
			release();
		done = true;
		if (other.joinable())
			other.join();
		ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
		if (c.reported) {
			EXPECT_NE(reports[0].find(c.spin ? "&s" : "&m"), std::string::npos)
			    << reports[0];
		}
	}
}

TEST_F(LockTest, SleepingWithASpinlockHeldAndForeignUnlocksAreReported)
{
	sim::lock_checking(true);
	spin_lock_bh(&s);
	mutex_lock(&m);
	spin_unlock_bh(&s);
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_NE(reports[0].find("may sleep"), std::string::npos) << reports[0];

	std::thread([&] { mutex_unlock(&m); }).join();
	ASSERT_EQ(reports.size(), 2u);
	EXPECT_NE(reports[1].find("does not hold"), std::string::npos) << reports[1];
	EXPECT_EQ(mutex_is_locked(&m), 0);
}

} // namespace
