// Read-copy update on the simulated platform: a grace period waits for the
// readers inside a section when it began, to the end of the outer one; call_rcu
// callbacks run only after the timers of an advance and at rcu_barrier, their
// memory counted live until then; waiting where it cannot end is reported, and
// so is a protected read whose condition does not hold;
// the _rcu list forms keep a reader standing on a removed node walking on.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sim/sim.h"

namespace {

class Rcu : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset();
		sim::on_lock_failure([this](const std::string &what) { reports.push_back(what); });
	}
	void TearDown() override
	{
		sim::lock_checking(false);
		sim::reset();
	}
	std::vector<std::string> reports;
};

struct Object {
	struct rcu_head rcu;
	int *freed; // incremented by the callback
};

void free_object(struct rcu_head *head)
{
	Object *o = container_of(head, Object, rcu);
	++*o->freed;
	kfree(o);
}

Object *new_object(int *freed)
{
	auto *o = static_cast<Object *>(kmalloc(sizeof(Object), GFP_KERNEL));
	o->freed = freed;
	return o;
}

TEST_F(Rcu, CallbacksRunAfterTheTimersOfAnAdvanceAndAtTheBarrier)
{
	struct Case {
		const char *what;
		void (*run)();
	} cases[] = {
	    {"advance", [] { sim::advance(1); }},
	    {"advance by nothing", [] { sim::advance(0); }},
	    {"barrier", [] { rcu_barrier(); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		int freed = 0;
		call_rcu(&new_object(&freed)->rcu, free_object);
		call_rcu(&new_object(&freed)->rcu, free_object);
		synchronize_rcu(); // a grace period alone runs no callback
		EXPECT_EQ(freed, 0);
		EXPECT_EQ(sim::rcu_callbacks_waiting(), 2);
		EXPECT_EQ(sim::live_allocations(), 2) << "waiting memory is live";
		c.run();
		EXPECT_EQ(freed, 2);
		EXPECT_EQ(sim::rcu_callbacks_waiting(), 0);
		EXPECT_EQ(sim::live_allocations(), 0);
	}
}

// A timer that unlinks and queues: its callback runs in the same advance,
// after every timer of that advance.
int timer_freed;
std::vector<std::string> order;
void queue_from_timer(struct timer_list *)
{
	order.push_back("timer");
	call_rcu(&new_object(&timer_freed)->rcu, [](struct rcu_head *head) {
		order.push_back("callback");
		free_object(head);
	});
}

TEST_F(Rcu, ACallbackQueuedByATimerRunsAfterTheTimersOfThatAdvance)
{
	struct timer_list a, b;
	order.clear();
	timer_freed = 0;
	for (struct timer_list *t : {&a, &b}) {
		timer_setup(t, queue_from_timer, 0);
		t->expires = t == &a ? 5 : 10;
		add_timer(t);
	}
	sim::advance(10);
	EXPECT_EQ(order, (std::vector<std::string>{"timer", "timer", "callback", "callback"}));
	EXPECT_EQ(timer_freed, 2);
}

TEST_F(Rcu, AGracePeriodWaitsForTheOuterSectionOfTheReaderInside)
{
	std::atomic<int> stage{0};
	std::atomic<bool> synced{false};
	std::thread reader([&] {
		rcu_read_lock();
		rcu_read_lock(); // sections nest: the outer one counts
		stage = 1;
		while (stage != 2)
			std::this_thread::yield();
		rcu_read_unlock();
		EXPECT_FALSE(synced.load()) << "the grace period ended inside the outer section";
		rcu_read_unlock();
	});
	while (stage != 1)
		std::this_thread::yield();
	EXPECT_EQ(sim::rcu_readers_inside(), 1);
	std::thread writer([&] {
		synchronize_rcu();
		synced = true;
	});
	stage = 2;
	writer.join();
	reader.join();
	EXPECT_TRUE(synced.load());

	EXPECT_EQ(sim::rcu_readers_inside(), 0);
	EXPECT_TRUE(reports.empty());
}

TEST_F(Rcu, WaitingWhereItCannotEndIsReported)
{
	spinlock_t lock;
	spin_lock_init(&lock);
	sim::lock_checking(true);
	rcu_read_lock();
	EXPECT_TRUE(rcu_read_lock_held());
	rcu_read_unlock();
	EXPECT_FALSE(rcu_read_lock_held());

	spin_lock_bh(&lock);
	synchronize_rcu();
	rcu_barrier();
	spin_unlock_bh(&lock);
	ASSERT_EQ(reports.size(), 2u);
	EXPECT_EQ(reports[0], "synchronize_rcu with spinlock &lock held");
	EXPECT_EQ(reports[1], "rcu_barrier with spinlock &lock held");
	reports.clear();
	// Inside a section the report comes before the wait (which would never end).
	sim::on_lock_failure([this](const std::string &what) {
		reports.push_back(what);
		rcu_read_unlock();
	});
	rcu_read_lock();
	synchronize_rcu();
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_EQ(reports[0], "synchronize_rcu inside a read-side section");
}

// A writer's read of a published pointer names what protects it; a
// condition that does not hold is reported, whoever holds what.
TEST_F(Rcu, ProtectedReadReportsAConditionThatDoesNotHold)
{
	spinlock_t lock, other;
	spin_lock_init(&lock);
	spin_lock_init(&other);
	int object = 0;
	int *published = &object;

	enum class Holder { none, caller, other_thread };
	const struct {
		const char *name;
		bool checking;
		Holder holds_lock;
		bool reported;
	} cases[] = {
	    {"held by the caller", true, Holder::caller, false},
	    {"held by the caller, checking off", false, Holder::caller, false},
	    {"held by nobody", true, Holder::none, true},
	    {"held by nobody, checking off", false, Holder::none, true},
	    {"held by another thread", true, Holder::other_thread, true},
	    // Without lock checking only "held at all" is known.
	    {"held by another thread, checking off", false, Holder::other_thread, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		reports.clear();
		sim::lock_checking(c.checking);
		std::atomic<bool> taken{false}, done{false};
		std::thread holder;
		if (c.holds_lock == Holder::other_thread) {
			holder = std::thread([&] {
				spin_lock_bh(&lock);
				taken = true;
				while (!done)
					std::this_thread::yield();
				spin_unlock_bh(&lock);
			});
			while (!taken)
				std::this_thread::yield();
		}
		if (c.holds_lock == Holder::caller)
			spin_lock_bh(&lock);
		EXPECT_EQ(rcu_dereference_protected(published, lockdep_is_held(&lock)), &object);
		if (c.holds_lock == Holder::caller)
			spin_unlock_bh(&lock);
		done = true;
		if (holder.joinable())
			holder.join();
		ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
		if (c.reported) {
			EXPECT_NE(reports[0].find("suspicious rcu_dereference_protected() usage: "
			                          "lockdep_is_held(&lock) is false at "),
			          std::string::npos)
			    << reports[0];
			EXPECT_NE(reports[0].find("rcu_test.cpp:"), std::string::npos)
			    << reports[0];
		}
	}

	// The wrong lock named: caught although a lock is held.
	reports.clear();
	sim::lock_checking(true);
	spin_lock_bh(&lock);
	EXPECT_EQ(rcu_dereference_protected(published, lockdep_is_held(&other)), &object);
	spin_unlock_bh(&lock);
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_NE(reports[0].find("lockdep_is_held(&other)"), std::string::npos) << reports[0];

	// A mutex knows its holder whether checking is on or not.
	DEFINE_MUTEX(writers);
	sim::lock_checking(false);
	reports.clear();
	mutex_lock(&writers);
	rcu_dereference_protected(published, lockdep_is_held(&writers));
	mutex_unlock(&writers);
	EXPECT_TRUE(reports.empty());
	rcu_dereference_protected(published, lockdep_is_held(&writers));
	EXPECT_EQ(reports.size(), 1u);
}

struct Node {
	int value;
	struct list_head link;
};

std::vector<int> walk(struct list_head *head)
{
	std::vector<int> seen;
	Node *n;
	rcu_read_lock();
	list_for_each_entry_rcu(n, head, link)
		seen.push_back(n->value);
	rcu_read_unlock();
	return seen;
}

TEST_F(Rcu, ListFormsLinkUnlinkAndReplaceAndAReaderOnARemovedNodeWalksOn)
{
	LIST_HEAD(head);
	Node a{1, {}}, b{2, {}}, c{3, {}}, d{4, {}};
	list_add_rcu(&b.link, &head);
	list_add_rcu(&a.link, &head);
	list_add_tail_rcu(&c.link, &head);
	EXPECT_EQ(walk(&head), (std::vector<int>{1, 2, 3}));

	// A reader standing on b when b goes still reaches c and the end.
	struct list_head *standing = &b.link;
	list_del_rcu(&b.link);
	EXPECT_EQ(walk(&head), (std::vector<int>{1, 3}));
	EXPECT_EQ(list_next_rcu(standing), &c.link);

	list_replace_rcu(&c.link, &d.link);
	EXPECT_EQ(walk(&head), (std::vector<int>{1, 4}));
	EXPECT_EQ(list_next_rcu(&c.link), &head) << "the replaced node keeps its forward link";
	list_del_rcu(&a.link);
	list_del_rcu(&d.link);
	EXPECT_TRUE(list_empty(&head));
}

TEST_F(Rcu, PublishedPointersAreSeenWhole)
{
	struct Table {
		int count;
		int entries[4];
	};
	static Table *current;
	Table *first = static_cast<Table *>(kmalloc(sizeof(Table), GFP_KERNEL));
	*first = {1, {7}};
	RCU_INIT_POINTER(current, first);
	std::atomic<bool> stop{false};
	std::atomic<int> torn{0};
	std::thread reader([&] {
		while (!stop) {
			rcu_read_lock();
			Table *t = rcu_dereference(current);
			for (int i = 0; i < t->count; i++)
				torn += t->entries[i] != 7 * t->count;
			rcu_read_unlock();
		}
	});
	for (int n = 1; n <= 200; n++) {
		Table *t = static_cast<Table *>(kmalloc(sizeof(Table), GFP_KERNEL));
		t->count = n % 4 + 1;
		for (int i = 0; i < t->count; i++)
			t->entries[i] = 7 * t->count;
		Table *old = current;
		rcu_assign_pointer(current, t);
		synchronize_rcu();
		kfree(old);
	}
	stop = true;
	reader.join();
	kfree(current);
	EXPECT_EQ(torn.load(), 0);
	EXPECT_EQ(sim::live_allocations(), 0);
}

} // namespace
