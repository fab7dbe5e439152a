// SPDX-License-Identifier: GPL-2.0
/*
 * Sizes and alignments of the kernel objects that the module's C++ holds as
 * opaque storage, the error numbers that architectures number differently
 * and the device events, whose numbers move between kernel versions, in the
 * kernel tree it is built against. Compiled to assembly
 * only; Kbuild turns the markers into kernel_sizes.h.
 */
#include <linux/errno.h>
#include <linux/kbuild.h>
#include <linux/mutex.h>
#include <linux/netdevice.h>
#include <linux/spinlock.h>
#include <linux/timer.h>

void dhcp_snp_kernel_sizes(void);

void dhcp_snp_kernel_sizes(void)
{
	DEFINE(DHCP_SNP_K_SPINLOCK_SIZE, sizeof(spinlock_t));
	DEFINE(DHCP_SNP_K_SPINLOCK_ALIGN, __alignof__(spinlock_t));
	DEFINE(DHCP_SNP_K_MUTEX_SIZE, sizeof(struct mutex));
	DEFINE(DHCP_SNP_K_MUTEX_ALIGN, __alignof__(struct mutex));
	DEFINE(DHCP_SNP_K_TIMER_SIZE, sizeof(struct timer_list));
	DEFINE(DHCP_SNP_K_TIMER_ALIGN, __alignof__(struct timer_list));
	/* Error numbers that differ between architectures (MIPS: 97, 122). */
	DEFINE(DHCP_SNP_K_EMSGSIZE, EMSGSIZE);
	DEFINE(DHCP_SNP_K_EOPNOTSUPP, EOPNOTSUPP);
	/* Device events the module handles (6.12 moved NETDEV_JOIN). */
	DEFINE(DHCP_SNP_K_NETDEV_UP, NETDEV_UP);
	DEFINE(DHCP_SNP_K_NETDEV_DOWN, NETDEV_DOWN);
	DEFINE(DHCP_SNP_K_NETDEV_REGISTER, NETDEV_REGISTER);
	DEFINE(DHCP_SNP_K_NETDEV_UNREGISTER, NETDEV_UNREGISTER);
	DEFINE(DHCP_SNP_K_NETDEV_JOIN, NETDEV_JOIN);
}
