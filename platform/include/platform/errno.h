// The kernel's error numbers that the module returns (as negative values).
#pragma once

// 1 to 34 are the same on every Linux architecture; the module uses only these.
#define EPERM 1
#define ENOENT 2
#define E2BIG 7
#define ENOMEM 12
#define EFAULT 14
#define EBUSY 16
#define EEXIST 17
#define EINVAL 22
#define ENOSPC 28

// The answers of the platforms' own netlink framing and dispatcher: the
// generic kernel's numbers (x86, ARM and most others) on every host, so that
// a simulated run and the daemon's answers read the same everywhere. The C
// library of some hosts (MIPS: 97 and 122) numbers them differently, and its
// definitions reach a translation unit through the C++ library's headers:
// they are taken first and replaced here, so that neither order of inclusion
// redefines a macro. Host code therefore never compares the C library's errno
// with these two (it needs none of them; ENOBUFS, which the live platform
// reads from errno, stays the C library's).
#if __has_include(<errno.h>)
#include <errno.h>
#endif
#undef EMSGSIZE
#undef EOPNOTSUPP
#define EMSGSIZE 90
#define EOPNOTSUPP 95
