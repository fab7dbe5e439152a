// Read-copy update on the live host: the platform interface over liburcu
// (urcu_flavour.cpp says which flavour and why). A callback's node is the
// first two words of its rcu_head; the platform's callback sits behind them.
#include <cstddef>

#include "live/urcu_flavour.h"
#include "platform/rcupdate.h"

static_assert(offsetof(struct rcu_head, __queue) == 0);
static_assert(offsetof(struct rcu_head, func) == 2 * sizeof(void *));

// No thread has a record of the inline path: every section is liburcu's.
void __rcu_read_lock(void)
{
	live::urcu::read_lock();
}

void __rcu_read_unlock(void)
{
	live::urcu::read_unlock();
}

int rcu_read_lock_held(void)
{
	return live::urcu::read_ongoing() ? 1 : 0;
}

void synchronize_rcu(void)
{
	live::urcu::synchronize();
}

void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	head->func = func;
	live::urcu::call(head->__queue);
}

void rcu_barrier(void)
{
	live::urcu::barrier();
}

void live::urcu::run_callback(void *node)
{
	auto *head = reinterpret_cast<struct rcu_head *>(static_cast<void **>(node));
	head->func(head);
}
