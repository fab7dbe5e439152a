// Read-copy update on the simulated host, deterministic for scripts and tests.
//
// Each thread that reads has a record holding the grace-period number at
// which its outermost read-side section began (0 while it is outside). A
// grace period ends when no record shows a section begun before it, so a
// writer waits for the readers it could have raced with and for no other.
// Readers pay no fence: the waiter makes every running thread pass a full
// barrier (membarrier) before it looks at the records; where the host lacks
// membarrier, each reader fences itself.
//
// A test may look at what readers see each time a grace period starts
// (sim::on_grace_period).
//
// call_rcu only queues: the queue runs at defined points, after the timers
// of every sim::advance and at rcu_barrier, so that what a script or test
// sees never depends on thread timing. Memory waiting there is still live as
// far as the allocation count goes.
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common_locks.h"
#include "platform/rcupdate.h"
#include "platform/spinlock.h"
#include "sim/sim.h"
#include "sim_internal.h"

namespace {

// One cache line each: a reader writes only its own. The inline
// rcu_read_lock works on rec once the thread has it.
struct alignas(64) Reader {
	rcu_reader rec;     // grace period at section entry (0 outside), nesting
	bool in_use = true; // a live thread owns it
};

std::atomic<unsigned long> &gp_seq = __rcu_gp_seq;
std::mutex readers_mutex;                                              // registry and waiters
std::vector<Reader *> &readers = *new std::vector<Reader *>;           // never freed: reused
std::mutex queue_mutex;                                                // the callback queue
std::vector<rcu_head *> &queued = *new std::vector<rcu_head *>;        // oldest first
std::mutex run_mutex;                                                  // one queue run at a time
std::function<void()> &grace_period_look = *new std::function<void()>; // sim::on_grace_period
thread_local bool looking = false; // inside the look: its own grace periods start none

long membarrier(int cmd)
{
	return syscall(__NR_membarrier, cmd, 0, 0);
}

// Chosen before any thread reads: registration at start-up.
const bool expedited = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;

thread_local Reader *self = nullptr; // trivially initialised: no guard on the read path

// Gives the thread's record back when the thread ends.
struct ReaderRelease {
	~ReaderRelease()
	{
		if (!self)
			return;
		std::lock_guard<std::mutex> guard(readers_mutex);
		self->in_use = false;
		self = nullptr;
		__rcu_reader_self = nullptr;
	}
};
thread_local ReaderRelease reader_release;

// Out of line, so that the read path needs no registers saved.
[[gnu::noinline, gnu::cold]] Reader *register_reader()
{
	std::lock_guard<std::mutex> guard(readers_mutex);
	Reader *r = nullptr;
	for (Reader *free : readers)
		if (!free->in_use) {
			r = free;
			r->in_use = true;
			break;
		}
	if (!r) {
		r = new Reader; // lives as long as the process, reused by later threads
		readers.push_back(r);
	}
	self = r;
	// Without membarrier every entry fences itself: out of line, here.
	if (expedited)
		__rcu_reader_self = &r->rec;
	(void)&reader_release; // constructed with the thread's record
	return r;
}

// Waiting in a read-side section or under a spinlock never ends, or sleeps
// where sleeping is not allowed: report it, as the lock checker does.
void check_may_wait(const char *who)
{
	if (self && self->rec.nesting > 0)
		platform::lockdep_report(std::string(who) + " inside a read-side section");
	if (spin_lock_checking && platform::spin_locks_held() > 0)
		platform::lockdep_report(std::string(who) + " with spinlock " +
		                         platform::innermost_spin_lock() + " held");
}

// A writer starts a grace period: the test's look runs first.
void grace_period_starts()
{
	if (!grace_period_look || looking)
		return;
	looking = true;
	grace_period_look();
	looking = false;
}

void wait_for_readers()
{
	unsigned long target = gp_seq.fetch_add(1, std::memory_order_seq_cst) + 1;
	if (expedited)
		membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
	std::lock_guard<std::mutex> guard(readers_mutex);
	for (Reader *r : readers) {
		for (;;) {
			unsigned long since = r->rec.since.load(std::memory_order_acquire);
			if (since == 0 || since >= target)
				break;
			std::this_thread::yield();
		}
	}
}

// Run every callback queued before the call, after a grace period.
void run_queue()
{
	std::lock_guard<std::mutex> one_run(run_mutex);
	std::vector<rcu_head *> batch;
	{
		std::lock_guard<std::mutex> guard(queue_mutex);
		batch.swap(queued);
	}
	if (batch.empty())
		return;
	wait_for_readers();
	for (rcu_head *head : batch)
		head->func(head);
}

} // namespace

// A thread's first section, and every section where the host lacks
// membarrier; the inline path does the others.
void __rcu_read_lock(void)
{
	Reader *r = self ? self : register_reader();
	if (r->rec.nesting++ == 0) {
		unsigned long now = gp_seq.load(std::memory_order_relaxed);
		if (expedited) {
			r->rec.since.store(now, std::memory_order_relaxed);
			std::atomic_signal_fence(std::memory_order_seq_cst);
		} else {
			r->rec.since.exchange(now, std::memory_order_seq_cst); // a full barrier
		}
	}
}

void __rcu_read_unlock(void)
{
	Reader *r = self;
	if (--r->rec.nesting == 0)
		r->rec.since.store(0, std::memory_order_release);
}

int rcu_read_lock_held(void)
{
	return self && self->rec.nesting > 0;
}

void synchronize_rcu(void)
{
	check_may_wait("synchronize_rcu");
	grace_period_starts();
	wait_for_readers();
}

void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	head->func = func;
	{
		std::lock_guard<std::mutex> guard(queue_mutex);
		queued.push_back(head);
	}
	grace_period_starts();
}

void rcu_barrier(void)
{
	check_may_wait("rcu_barrier");
	sim_internal::run_rcu_callbacks();
}

void sim_internal::run_rcu_callbacks()
{
	// A callback may queue another; the barrier covers it too.
	for (;;) {
		run_queue();
		std::lock_guard<std::mutex> guard(queue_mutex);
		if (queued.empty())
			return;
	}
}

namespace sim {

void on_grace_period(std::function<void()> look)
{
	grace_period_look = std::move(look);
}

int rcu_callbacks_waiting()
{
	std::lock_guard<std::mutex> guard(queue_mutex);
	return static_cast<int>(queued.size());
}

int rcu_readers_inside()
{
	std::lock_guard<std::mutex> guard(readers_mutex);
	int inside = 0;
	for (Reader *r : readers)
		if (r->rec.since.load(std::memory_order_acquire) != 0)
			inside++;
	return inside;
}

} // namespace sim
