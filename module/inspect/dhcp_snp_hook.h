// The bridge pre-routing hook and the ARP and IP checks.
#pragma once

#include "inspect/dhcp_snp_frame.h"
#include "platform/platform.h"

#define DHCP_SNP_HOOK_PRIORITY (-240)
#define DHCP_SNP_TRAFFIC_LEARN_TICKS 15000 // 60 s: MAC-only binding from traffic
#define DHCP_SNP_ADDR_LEARN_TICKS 225000   // 900 s: address learned from traffic

// What the checks of the packet path make of a frame: it passes (0), or it
// is dropped, and the value says which check refused it, so that the hook
// counts the drop under its reason.
enum dhcp_snp_verdict : int {
	DHCP_SNP_PASS = 0,           // let it pass
	DHCP_SNP_DROP_UNBOUND = 1,   // the ARP or IP check: the sender's MAC is not bound
	                             // to its address
	DHCP_SNP_DROP_UNTRUSTED = 2, // the trusted-server check: a reply to a client from a
	                             // source the port does not trust
};

unsigned int dhcp_snp_hook_func(void *priv, struct sk_buff *skb, const struct nf_hook_state *state);
// Either drop verdict, or DHCP_SNP_PASS.
enum dhcp_snp_verdict dhcp_snp_ip_rcv(const struct dhcp_snp_frame *f);
// saddr: the IPv4 source address of the frame. DHCP_SNP_PASS or
// DHCP_SNP_DROP_UNBOUND, as for the ARP check.
enum dhcp_snp_verdict dhcp_snp_ip_check_frame(const struct dhcp_snp_frame *f, __be32 saddr);
enum dhcp_snp_verdict dhcp_snp_arp_check_frame(const struct dhcp_snp_frame *f);

// 1 when the device has wireless-extension handlers.
static inline int dhcp_snp_dev_is_wireless(const struct net_device *dev)
{
	return dev->wireless_handlers != nullptr;
}
