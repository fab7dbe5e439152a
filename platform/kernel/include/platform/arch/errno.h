// The kernel build's EMSGSIZE and EOPNOTSUPP, which architectures number
// differently (90 and 95 on x86, 97 and 122 on MIPS), as the kernel tree the
// module is built against has them (kernel_sizes.h). Included by
// platform/errno.h.
#pragma once

#include "kernel_sizes.h"

#define EMSGSIZE DHCP_SNP_K_EMSGSIZE
#define EOPNOTSUPP DHCP_SNP_K_EOPNOTSUPP
