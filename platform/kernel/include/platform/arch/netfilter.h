// The kernel build's netfilter numbers: the protocol family, the hook point,
// the bridge priorities and the verdicts as the kernel tree the module is
// built against numbers them (kernel_sizes.h): the shim hands the module's
// numbers to the kernel and its verdict back unchanged. Included by
// platform/netfilter.h.
#pragma once

#include "kernel_sizes.h"

#define NF_DROP DHCP_SNP_K_NF_DROP
#define NF_ACCEPT DHCP_SNP_K_NF_ACCEPT
#define NFPROTO_BRIDGE DHCP_SNP_K_NFPROTO_BRIDGE
#define NF_BR_PRE_ROUTING DHCP_SNP_K_NF_BR_PRE_ROUTING
#define NF_BR_PRI_NAT_DST_BRIDGED DHCP_SNP_K_NF_BR_PRI_NAT_DST_BRIDGED
#define NF_BR_PRI_FILTER_BRIDGED DHCP_SNP_K_NF_BR_PRI_FILTER_BRIDGED
