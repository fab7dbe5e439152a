// The liburcu flavour under the live platform's read-copy update, behind
// names of its own: liburcu's header declares the same names as the
// platform interface (rcu_read_lock, call_rcu, struct rcu_head), so only
// urcu_flavour.cpp includes it.
#pragma once

namespace live::urcu {

// The calling thread's read-side section; the thread is registered with the
// flavour on its first section and unregistered when it ends.
void read_lock();
void read_unlock();
bool read_ongoing();
// Register the calling thread now (a frame worker, before its first frame).
void register_thread();
void synchronize();
// Queue node for a callback: two words that liburcu owns while queued. The
// flavour calls run_callback(node) after a grace period.
void call(void *node);
void barrier();

// Defined by the platform side (rcu.cpp): runs the callback of node.
void run_callback(void *node);

} // namespace live::urcu
