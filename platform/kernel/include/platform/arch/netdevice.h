// The kernel build's device notification codes, as the kernel tree the
// module is built against numbers them (kernel_sizes.h): the shim hands the
// kernel's event on unchanged, and kernels renumber them (6.12 moved
// NETDEV_JOIN). Included by platform/netdevice.h.
#pragma once

#include "kernel_sizes.h"

#define NETDEV_UP DHCP_SNP_K_NETDEV_UP
#define NETDEV_DOWN DHCP_SNP_K_NETDEV_DOWN
#define NETDEV_REGISTER DHCP_SNP_K_NETDEV_REGISTER
#define NETDEV_UNREGISTER DHCP_SNP_K_NETDEV_UNREGISTER
#define NETDEV_JOIN DHCP_SNP_K_NETDEV_JOIN
