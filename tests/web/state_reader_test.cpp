// The status server's reader of the module's state: a read that stalls
// gives callers nothing after their wait instead of holding them, callers
// during a read share it, and answers come again once the source does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "event_hub.h"
#include "state_reader.h"

namespace {

using namespace std::chrono_literals;

// A source whose reads wait while it is held, counting them.
struct Source {
	std::atomic<int> reads{0};
	std::promise<void> release;
	std::shared_future<void> released = release.get_future().share();
	std::atomic<bool> held{false};
	int read()
	{
		if (held)
			released.wait();
		return ++reads;
	}
};

TEST(StateReaderTest, FreshStateEachTime)
{
	Source src;
	web::StateReader<int> reader([&] { return src.read(); });
	const auto a = reader.get(5s), b = reader.get(5s);
	ASSERT_TRUE(a && b);
	EXPECT_EQ(*a, 1);
	EXPECT_EQ(*b, 2);
}

TEST(StateReaderTest, StalledSourceGivesNothingInTimeAndIsSharedThenRecovers)
{
	Source src;
	src.held = true;
	web::StateReader<int> reader([&] { return src.read(); });
	std::vector<std::future<std::shared_ptr<const int>>> callers;
	for (int i = 0; i < 8; i++)
		callers.push_back(
		    std::async(std::launch::async, [&] { return reader.get(100ms); }));
	for (auto &c : callers)
		EXPECT_EQ(c.get(), nullptr);
	// Every caller shared the one stuck read.
	EXPECT_EQ(src.reads, 0);
	auto waiting = std::async(std::launch::async, [&] { return reader.get(5s); });
	src.held = false;
	src.release.set_value();
	const auto got = waiting.get();
	ASSERT_TRUE(got);
	// The stuck read, or one right after it when the caller came later.
	EXPECT_LE(*got, 2);
	const auto next = reader.get(5s);
	ASSERT_TRUE(next);
	EXPECT_EQ(*next, *got + 1);
}

// A reader destroyed while its read is stuck neither hangs nor leaves the
// read with freed state.
TEST(StateReaderTest, DestroyedWhileStuck)
{
	auto src = std::make_shared<Source>();
	src->held = true;
	{
		web::StateReader<int> reader([src] { return src->read(); });
		EXPECT_EQ(reader.get(50ms), nullptr);
	}
	src->release.set_value();
	for (int i = 0; i < 100 && src->reads == 0; i++)
		std::this_thread::sleep_for(10ms);
	EXPECT_EQ(src->reads, 1);
}

TEST(EventHubTest, EventsCarryTheTimeTheyCame)
{
	web::EventHub hub;
	hub.publish(R"({"kind":"client","mac":"02:00:00:00:00:01"})", 1700000000);
	hub.publish("{}", 1700000001);
	const auto kept = hub.recent();
	ASSERT_EQ(kept.size(), 2u);
	EXPECT_EQ(kept[0], R"({"time":1700000000,"kind":"client","mac":"02:00:00:00:00:01"})");
	EXPECT_EQ(kept[1], R"({"time":1700000001})");
}

} // namespace
