// Copies between the module and user buffers, with an injectable fault.
#include <atomic>
#include <cstring>

#include "sim/sim.h"
#include "sim_internal.h"

namespace {

std::atomic<bool> user_fault{false};

// A copy faults when a fault is armed (consumed here) or the buffer is null.
bool copy_faults(const void *user, unsigned long n)
{
	if (n == 0)
		return false;
	if (user_fault.exchange(false))
		return true;
	return user == nullptr;
}

} // namespace

int access_ok(int type, const void __user *addr, unsigned long size)
{
	(void)type;
	(void)size;
	return addr != nullptr;
}

unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	if (copy_faults(from, n))
		return n;
	std::memcpy(to, from, n);
	return 0;
}

unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	if (copy_faults(to, n))
		return n;
	std::memcpy(to, from, n);
	return 0;
}

void sim::fail_user()
{
	user_fault.store(true);
}

void sim_internal::clear_user_failures()
{
	user_fault.store(false);
}
