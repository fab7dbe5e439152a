// The read-side records that the inline rcu_read_lock reads: a platform that
// keeps one per thread sets the thread's pointer; the other leaves it null.
#include "platform/rcupdate.h"

__thread struct rcu_reader *__rcu_reader_self = nullptr;
std::atomic<unsigned long> __rcu_gp_seq{1};
