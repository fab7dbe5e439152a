// A write taken into a buffer of the file's write operation: the writer's
// bytes at the position, as many as the buffer has room for.
#include "platform/errno.h"
#include "platform/fs.h"
#include "platform/uaccess.h"

ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos, const void __user *from,
                               size_t count)
{
	loff_t pos = *ppos;
	if (pos < 0)
		return -EINVAL;
	if (static_cast<size_t>(pos) >= available || count == 0)
		return 0;
	size_t n = available - static_cast<size_t>(pos);
	if (n > count)
		n = count;
	// As the kernel's copy from user space: a range that may not be read
	// copies nothing.
	unsigned long left = access_ok(VERIFY_READ, from, n)
	                         ? copy_from_user(static_cast<char *>(to) + pos, from, n)
	                         : n;
	if (left == n)
		return -EFAULT;
	n -= left;
	*ppos = pos + static_cast<loff_t>(n);
	return static_cast<ssize_t>(n);
}
