// The bridge pre-routing hook and the ARP and IP checks.
#pragma once

#include "inspect/dhcp_snp_frame.h"
#include "platform/platform.h"

#define DHCP_SNP_HOOK_PRIORITY (-240)
#define DHCP_SNP_TRAFFIC_LEARN_TICKS 15000 // 60 s: MAC-only binding from traffic
#define DHCP_SNP_ADDR_LEARN_TICKS 225000   // 900 s: address learned from traffic

unsigned int dhcp_snp_hook_func(void *priv, struct sk_buff *skb, const struct nf_hook_state *state);
// 0 = let pass, non-zero = drop.
int dhcp_snp_ip_rcv(const struct dhcp_snp_frame *f);
// saddr: the IPv4 source address of the frame.
int dhcp_snp_ip_check_frame(const struct dhcp_snp_frame *f, __be32 saddr);
int dhcp_snp_arp_check_frame(const struct dhcp_snp_frame *f);

// 1 when the device has wireless-extension handlers.
static inline int dhcp_snp_dev_is_wireless(const struct net_device *dev)
{
	return dev->wireless_handlers != nullptr;
}
