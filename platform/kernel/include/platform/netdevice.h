// The kernel build's devices: the platform's, with the device events
// numbered as the kernel tree the module is built against numbers them
// (kernel_sizes.h): the shim hands the kernel's event on unchanged, and
// kernels renumber them (6.12 moved NETDEV_JOIN).
#pragma once

#include_next "platform/netdevice.h"

#include "kernel_sizes.h"

#undef NETDEV_UP
#undef NETDEV_DOWN
#undef NETDEV_REGISTER
#undef NETDEV_UNREGISTER
#undef NETDEV_JOIN
#define NETDEV_UP DHCP_SNP_K_NETDEV_UP
#define NETDEV_DOWN DHCP_SNP_K_NETDEV_DOWN
#define NETDEV_REGISTER DHCP_SNP_K_NETDEV_REGISTER
#define NETDEV_UNREGISTER DHCP_SNP_K_NETDEV_UNREGISTER
#define NETDEV_JOIN DHCP_SNP_K_NETDEV_JOIN
