// SPDX-License-Identifier: GPL-2.0
/*
 * Sizes and alignments of the kernel objects that the module's C++ holds as
 * opaque storage, the error numbers that architectures number differently,
 * and the device events and netfilter numbers that the shim hands across
 * unchanged, as the kernel tree the module is built against has them.
 * Compiled to assembly only; Kbuild turns the markers into kernel_sizes.h.
 */
#include <linux/errno.h>
#include <linux/kbuild.h>
#include <linux/mutex.h>
#include <linux/netdevice.h>
#include <linux/netfilter.h>
#include <linux/netfilter_bridge.h>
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
	OFFSET(DHCP_SNP_K_TIMER_EXPIRES, timer_list, expires);
	/* Error numbers that differ between architectures (MIPS: 97, 122). */
	DEFINE(DHCP_SNP_K_EMSGSIZE, EMSGSIZE);
	DEFINE(DHCP_SNP_K_EOPNOTSUPP, EOPNOTSUPP);
	/* Device events the module handles (6.12 moved NETDEV_JOIN). */
	DEFINE(DHCP_SNP_K_NETDEV_UP, NETDEV_UP);
	DEFINE(DHCP_SNP_K_NETDEV_DOWN, NETDEV_DOWN);
	DEFINE(DHCP_SNP_K_NETDEV_REGISTER, NETDEV_REGISTER);
	DEFINE(DHCP_SNP_K_NETDEV_UNREGISTER, NETDEV_UNREGISTER);
	DEFINE(DHCP_SNP_K_NETDEV_JOIN, NETDEV_JOIN);
	/* The bridge hook's family, point and priorities, and the verdicts. */
	DEFINE(DHCP_SNP_K_NFPROTO_BRIDGE, NFPROTO_BRIDGE);
	DEFINE(DHCP_SNP_K_NF_BR_PRE_ROUTING, NF_BR_PRE_ROUTING);
	DEFINE(DHCP_SNP_K_NF_BR_PRI_NAT_DST_BRIDGED, NF_BR_PRI_NAT_DST_BRIDGED);
	DEFINE(DHCP_SNP_K_NF_BR_PRI_FILTER_BRIDGED, NF_BR_PRI_FILTER_BRIDGED);
	DEFINE(DHCP_SNP_K_NF_DROP, NF_DROP);
	DEFINE(DHCP_SNP_K_NF_ACCEPT, NF_ACCEPT);
	/* Whether the kernel checks the conditions of protected RCU reads. */
	DEFINE(DHCP_SNP_K_PROVE_RCU, IS_ENABLED(CONFIG_PROVE_RCU));
}
