// String and number helpers: the kernel's own, whose vsnprintf prints %pM
// and %pI4 as the platform interface describes.
#include "bridge.h"

// Takes an argument list the caller has already started; the caller still ends it, and must not
// read from it again after this call.
int kernel::vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	return kshim_vsnprintf(buf, size, fmt, args);
}

// Calls the shim's va_list form directly, since a C variadic call cannot pass its own arguments on
// to another variadic function.
int kernel::snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;
	int n;

	va_start(args, fmt);
	n = kshim_vsnprintf(buf, size, fmt, args);
	va_end(args);
	return n;
}

// The unsigned parameter keeps bytes above 127 positive: 0xE9 arrives as 233, not -23. Any nonzero
// answer from the shim counts as true.
bool kernel::isspace(unsigned char c)
{
	return kshim_isspace(c) != 0;
}

bool kernel::isdigit(unsigned char c)
{
	return kshim_isdigit(c) != 0;
}

bool kernel::isxdigit(unsigned char c)
{
	return kshim_isxdigit(c) != 0;
}

ssize_t strscpy(char *dest, const char *src, size_t size)
{
	return kshim_strscpy(dest, src, size);
}

ssize_t strscpy_pad(char *dest, const char *src, size_t size)
{
	return kshim_strscpy_pad(dest, src, size);
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	return kshim_simple_strtol(cp, endp, base);
}

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	return kshim_simple_strtoul(cp, endp, base);
}

int in4_pton(const char *src, int srclen, u8 *dst, int delim, const char **end)
{
	return kshim_in4_pton(src, srclen, dst, delim, end);
}

int access_ok(int type, const void __user *addr, unsigned long size)
{
	(void)type; // the kernel checks a range, whatever the direction
	return kshim_access_ok(addr, size);
}

unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	return kshim_copy_from_user(to, from, n);
}

unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	return kshim_copy_to_user(to, from, n);
}

ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos, const void *from,
                                size_t available)
{
	// The shim takes a long long pointer, so the position goes through a local of that type
	// instead of casting ppos.
	long long pos = *ppos;
	long r = kshim_simple_read_from_buffer(to, count, &pos, from, available);

	*ppos = static_cast<loff_t>(pos);
	// The position is stored back before this return whatever r is, so an error result also passes
	// through the write-back.
	return r;
}

ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos, const void __user *from,
                               size_t count)
{
	// Here ppos is the offset in the kernel buffer to, and available bounds that destination, not
	// the user's data.
	long long pos = *ppos;
	long r = kshim_simple_write_to_buffer(to, available, &pos, from, count);

	*ppos = static_cast<loff_t>(pos);
	return r;
}
