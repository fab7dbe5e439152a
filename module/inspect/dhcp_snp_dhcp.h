// DHCP message handling: the option walk and what each message type does.
#pragma once

#include "platform/platform.h"

#define DHCP_SNP_BOOTP_OPTIONS 240 // options start behind the header and cookie
#define DHCP_SNP_CHADDR_OFF 28
#define DHCP_SNP_YIADDR_OFF 16
#define DHCP_SNP_DHCP_PENDING_TICKS 225000      // 900 s after DISCOVER/REQUEST
#define DHCP_SNP_DHCP_ACK_DEFAULT_TICKS 3600000 // 14400 s after an ACK without times

// udph: the UDP header; avail: bytes present from it on (the UDP length is
// clamped to them). 0 = let pass, non-zero = drop.
int dhcp_snp_dhcp_rcv(const struct udphdr *udph, unsigned int avail, const struct net_device *dev,
                      const struct iphdr *iph);

// Tick offset for a time in seconds, limited so that the expiry stays within
// the signed tick range.
u32 dhcp_snp_secs_to_ticks(u32 secs);
