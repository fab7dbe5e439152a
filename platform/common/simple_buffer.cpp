// The transfers between user space and a buffer that a file operation holds
// whole: the part at the caller's position, as many bytes as were asked for
// and the buffer has, so that a reader or writer taking a byte at a time
// moves the same bytes as one taking them at once.
#include "platform/errno.h"
#include "platform/fs.h"
#include "platform/uaccess.h"

namespace {

// A transfer of count bytes at *ppos in a buffer of available bytes: copy
// (offset, length) moves them and returns how many it could not; the
// position moves past what was moved. 0 at or past the buffer's end,
// -EINVAL before its start, -EFAULT when nothing could be copied.
template <typename Copy>
ssize_t simple_transfer(loff_t *ppos, size_t count, size_t available, Copy copy)
{
	const loff_t pos = *ppos;
	if (pos < 0)
		return -EINVAL;
	if (static_cast<size_t>(pos) >= available || count == 0)
		return 0;
	size_t n = available - static_cast<size_t>(pos);
	if (n > count)
		n = count;
	const unsigned long left = copy(static_cast<size_t>(pos), n);
	if (left == n)
		return -EFAULT;
	n -= left;
	*ppos = pos + static_cast<loff_t>(n);
	return static_cast<ssize_t>(n);
}

} // namespace

ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos, const void *from,
                                size_t available)
{
	return simple_transfer(ppos, count, available, [&](size_t at, size_t n) {
		return copy_to_user(to, static_cast<const char *>(from) + at, n);
	});
}

ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos, const void __user *from,
                               size_t count)
{
	return simple_transfer(ppos, count, available, [&](size_t at, size_t n) {
		// As the kernel's copy from user space: a range that may not be
		// read copies nothing.
		return access_ok(VERIFY_READ, from, n)
		           ? copy_from_user(static_cast<char *>(to) + at, from, n)
		           : n;
	});
}
