// Copies between the module and the caller's buffers. The daemon's callers
// (the FUSE front end, the netlink reader) hand the module buffers of their
// own, so a copy only has to refuse a missing buffer.
#include <cstring>

#include "platform/uaccess.h"

int access_ok(int type, const void __user *addr, unsigned long size)
{
	(void)type;
	(void)size;
	return addr != nullptr;
}

unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	if (n == 0)
		return 0;
	if (!from)
		return n;
	std::memcpy(to, from, n);
	return 0;
}

unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	if (n == 0)
		return 0;
	if (!to)
		return n;
	std::memcpy(to, from, n);
	return 0;
}
