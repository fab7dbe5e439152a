// DHCP message handling: the option walk and what each message type does.
#pragma once

#include "inspect/dhcp_snp_frame.h"
#include "inspect/dhcp_snp_options.h"
#include "platform/platform.h"

#define DHCP_SNP_BOOTP_OP 0 // 1 BOOTREQUEST, 2 BOOTREPLY
#define DHCP_SNP_CIADDR_OFF 12
#define DHCP_SNP_CHADDR_OFF 28
#define DHCP_SNP_YIADDR_OFF 16
#define DHCP_SNP_DHCP_PENDING_TICKS 225000      // 900 s after DISCOVER/REQUEST
#define DHCP_SNP_DHCP_ACK_DEFAULT_TICKS 3600000 // 14400 s after an ACK without times

// f: the frame; udpoff: offset of its UDP header from skb->data. The message length is the UDP
// length clamped to the bytes the frame holds. Learns only: the hook has judged the datagram.
void dhcp_snp_dhcp_rcv(const struct dhcp_snp_frame *f, int udpoff);

// Tick offset for a time in seconds, limited so that the expiry stays within
// the signed tick range.
u32 dhcp_snp_secs_to_ticks(u32 secs);
