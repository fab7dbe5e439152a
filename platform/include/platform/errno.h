// The kernel's error numbers that the module returns (as negative values).
#pragma once

#define EPERM 1
#define ENOENT 2
#define ENOMEM 12
#define EFAULT 14
#define EBUSY 16
#define EEXIST 17
#define EINVAL 22
#define ENOSPC 28
#define EMSGSIZE 90
#define EOPNOTSUPP 95
#define ENOBUFS 105
