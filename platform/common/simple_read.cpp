// A read of a text that the file's read operation holds whole: the part at
// the reader's position, so that a reader taking it a byte at a time gets
// the same bytes as one taking it at once.
#include "platform/errno.h"
#include "platform/fs.h"
#include "platform/uaccess.h"

ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos, const void *from,
                                size_t available)
{
	loff_t pos = *ppos;
	if (pos < 0)
		return -EINVAL;
	if (static_cast<size_t>(pos) >= available || count == 0)
		return 0;
	size_t n = available - static_cast<size_t>(pos);
	if (n > count)
		n = count;
	unsigned long left = copy_to_user(to, static_cast<const char *>(from) + pos, n);
	if (left == n)
		return -EFAULT;
	n -= left;
	*ppos = pos + static_cast<loff_t>(n);
	return static_cast<ssize_t>(n);
}
