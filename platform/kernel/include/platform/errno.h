// The kernel build's error numbers: the platform's, with the two that
// architectures number differently (EMSGSIZE, EOPNOTSUPP: 90 and 95 on x86,
// 97 and 122 on MIPS) as the kernel tree the module is built against has them
// (kernel_sizes.h).
#pragma once

#include_next "platform/errno.h"

#include "kernel_sizes.h"

#undef EMSGSIZE
#undef EOPNOTSUPP
#define EMSGSIZE DHCP_SNP_K_EMSGSIZE
#define EOPNOTSUPP DHCP_SNP_K_EOPNOTSUPP
