// The transfers between user space and a buffer that a file operation holds
// whole: the part at the caller's position, as many bytes as were asked for
// and the buffer has, so that a reader or writer taking a byte at a time
// moves the same bytes as one taking them at once.
#include "platform/errno.h"
#include "platform/fs.h"
#include "platform/uaccess.h"

namespace {

// How many bytes a transfer of count at pos moves in a buffer of available
// bytes: 0 at or past its end, -EINVAL before its start.
ssize_t simple_span(loff_t pos, size_t count, size_t available)
{
	if (pos < 0)
		return -EINVAL;
	if (static_cast<size_t>(pos) >= available || count == 0)
		return 0;
	size_t n = available - static_cast<size_t>(pos);
	return static_cast<ssize_t>(n < count ? n : count);
}

// The end of a transfer of n bytes of which left could not be copied: the
// position moved past what was, -EFAULT when nothing was.
ssize_t simple_moved(loff_t *ppos, size_t n, unsigned long left)
{
	if (left == n)
		return -EFAULT;
	n -= left;
	*ppos += static_cast<loff_t>(n);
	return static_cast<ssize_t>(n);
}

} // namespace

ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos, const void *from,
                                size_t available)
{
	const loff_t pos = *ppos;
	const ssize_t n = simple_span(pos, count, available);
	if (n <= 0)
		return n;
	const size_t len = static_cast<size_t>(n);
	return simple_moved(ppos, len,
	                    copy_to_user(to, static_cast<const char *>(from) + pos, len));
}

ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos, const void __user *from,
                               size_t count)
{
	const loff_t pos = *ppos;
	const ssize_t n = simple_span(pos, count, available);
	if (n <= 0)
		return n;
	const size_t len = static_cast<size_t>(n);
	// As the kernel's copy from user space: a range that may not be read
	// copies nothing.
	const unsigned long left = access_ok(VERIFY_READ, from, len)
	                               ? copy_from_user(static_cast<char *>(to) + pos, from, len)
	                               : len;
	return simple_moved(ppos, len, left);
}
