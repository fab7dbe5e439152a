// SPDX-License-Identifier: GPL-2.0
/* The kernel's string and number helpers for the module. */
#include <linux/ctype.h>
#include <linux/inet.h>
#include <linux/kernel.h>
#include <linux/kstrtox.h>
#include <linux/string.h>

#include "shim.h"

// Each function passes its arguments unchanged to one kernel text helper and returns that helper's
// result, so callers link to a plain symbol even where the kernel offers a macro or inline
// function. No state is kept.
int kshim_vsnprintf(char *buf, unsigned long size, const char *fmt, va_list args)
{
	return vsnprintf(buf, size, fmt, args);
}

int kshim_isspace(int c)
{
	return isspace(c);
}

int kshim_isdigit(int c)
{
	return isdigit(c);
}

int kshim_isxdigit(int c)
{
	return isxdigit(c);
}

// Returns the length copied, or -E2BIG when src was cut to fit size.
long kshim_strscpy(char *dest, const char *src, unsigned long size)
{
	return strscpy(dest, src, size);
}

long kshim_strscpy_pad(char *dest, const char *src, unsigned long size)
{
	return strscpy_pad(dest, src, size);
}

// Overflow goes unreported; endp shows only where parsing stopped.
long kshim_simple_strtol(const char *cp, char **endp, unsigned int base)
{
	return simple_strtol(cp, endp, base);
}

unsigned long kshim_simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	return simple_strtoul(cp, endp, base);
}

int kshim_in4_pton(const char *src, int srclen, unsigned char *dst, int delim, const char **end)
{
	return in4_pton(src, srclen, dst, delim, end);
}
