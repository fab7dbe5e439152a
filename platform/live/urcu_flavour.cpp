// liburcu's memory-barrier flavour (urcu-memb) for the live host.
//
// The frame workers never block inside a read-side section, but they do
// sleep in poll() between ring blocks, and FUSE, netlink and timer threads
// that libfuse or the platform start read the tables too. QSBR would give
// the cheapest readers, but every reading thread would then have to announce
// quiescent states and go offline around each poll, and one thread that
// forgets stalls every grace period. urcu-memb costs a reader a thread-local
// counter and a compiler barrier (the writer's membarrier() does the fencing
// for it, which Linux has had since 4.14), a registered thread may sleep
// outside a section, and registering on the first section covers threads the
// platform does not create itself.
#define _LGPL_SOURCE
#include <urcu/urcu-memb.h>

#include "live/urcu_flavour.h"

namespace {

// Unregisters the thread from the flavour when it ends.
struct Registration {
	bool on = false;
	~Registration()
	{
		if (on)
			urcu_memb_unregister_thread();
	}
};
thread_local Registration registration;

void ensure_registered()
{
	if (!registration.on) {
		urcu_memb_register_thread();
		registration.on = true;
	}
}

void trampoline(struct rcu_head *head)
{
	live::urcu::run_callback(head);
}

} // namespace

namespace live::urcu {

void read_lock()
{
	ensure_registered();
	urcu_memb_read_lock();
}

void read_unlock()
{
	urcu_memb_read_unlock();
}

bool read_ongoing()
{
	return registration.on && urcu_memb_read_ongoing();
}

void register_thread()
{
	ensure_registered();
}

void synchronize()
{
	urcu_memb_synchronize_rcu();
}

void call(void *node)
{
	// liburcu's per-thread callback data wants a registered caller.
	ensure_registered();
	urcu_memb_call_rcu(static_cast<struct rcu_head *>(node), trampoline);
}

void barrier()
{
	urcu_memb_barrier();
}

} // namespace live::urcu
