// The netfilter numbers of the user-space platforms, the kernel's usual ones.
// Included by platform/netfilter.h.
#pragma once

#define NF_DROP 0
#define NF_ACCEPT 1

#define NFPROTO_BRIDGE 7
#define NF_BR_PRE_ROUTING 0
#define NF_BR_PRI_NAT_DST_BRIDGED (-300)
#define NF_BR_PRI_FILTER_BRIDGED (-200)
