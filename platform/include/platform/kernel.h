// String and number helpers of the kernel.
//
// Formatting follows the kernel's vsnprintf: besides the usual conversions it
// prints %pM (a 6-byte MAC as lower-case hex pairs joined by colons) and %pI4
// (4 bytes in network order as dotted decimal), both honouring width and '-'.
// The names that would collide with the C library live in namespace kernel.
#pragma once

#include <cstdarg>

#include "platform/types.h"

namespace kernel {

// As the kernel's: returns the length the whole text would have; writes at
// most size bytes including the NUL (nothing when size is 0).
int snprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int vsnprintf(char *buf, size_t size, const char *fmt, va_list args);

// The kernel's character classes (Latin-1): 0xA0 counts as white space.
bool isspace(unsigned char c);
bool isdigit(unsigned char c);
bool isxdigit(unsigned char c);

} // namespace kernel

// Parse a signed number in base (0: from the prefix), stopping at the first
// byte that is not a digit of that base; *endp gets that position if given.
long simple_strtol(const char *cp, char **endp, unsigned int base);
unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base);

// Parse a dotted-quad IPv4 address from src (srclen bytes, or up to the NUL
// when srclen is negative) into dst (4 bytes, network order). delim -1 lets any
// byte that cannot continue the address end it (as does the end of srclen);
// otherwise the address must end at delim or the end. 1 on success, else 0.
int in4_pton(const char *src, int srclen, u8 *dst, int delim, const char **end);
