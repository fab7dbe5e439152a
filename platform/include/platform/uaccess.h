// Copies between the module and the caller's (user) buffers.
#pragma once

#include "platform/types.h"

#define VERIFY_READ 0
#define VERIFY_WRITE 1

// Nonzero when the range may be accessed.
int access_ok(int type, const void __user *addr, unsigned long size);
// Both return the number of bytes NOT copied (0 on success).
unsigned long copy_from_user(void *to, const void __user *from, unsigned long n);
unsigned long copy_to_user(void __user *to, const void *from, unsigned long n);
