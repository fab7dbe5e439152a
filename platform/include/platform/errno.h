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

// EMSGSIZE and EOPNOTSUPP, which architectures number differently, are the
// build's (platform/arch/errno.h).
#include "platform/arch/errno.h"
