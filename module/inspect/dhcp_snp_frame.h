// One frame on the packet path, and the reads of its bytes.
//
// Every header is read through skb_header_pointer: the bytes may lie in the
// head or run into the buffer's fragment. Headers with 16- or 32-bit fields
// are read into a local copy, since in the head they need not be aligned;
// byte-wide ones (the packed Ethernet header, EtherType bytes) in place.
#pragma once

#include <cstring>

#include "platform/platform.h"

#define DHCP_SNP_BOOTPS 67
#define DHCP_SNP_BOOTPC 68
#define DHCP_SNP_BOOTREPLY 2 // BOOTP operation of a server's reply

// What the hook has found out about a frame before it judges it.
struct dhcp_snp_frame {
	const struct sk_buff *skb;    // the frame
	const struct net_device *dev; // port on which it entered the bridge
	const struct ethhdr *eth;     // its Ethernet header (set for IPv4 frames only)
	int nhoff;                    // offset from skb->data of the IPv4 or ARP header,
	                              // behind any VLAN tags
	__be16 type;                  // the EtherType bytes right before that header
	                              // (set for IPv4 frames only)
};

// A DHCP message (a UDP payload) within a frame.
struct dhcp_snp_msg {
	const struct sk_buff *skb; // the frame
	int off;                   // offset of the message from skb->data
	u32 len;                   // message length, never beyond the frame's bytes
};

#define DHCP_SNP_READ_MAX 64 // the longest read: a host name

// Copy len bytes (at most DHCP_SNP_READ_MAX) at offset of the frame into to:
// 0, or -1 when the frame ends before them. Bytes that cross into the
// fragment are gathered in a scratch buffer of its own, so that to never
// escapes and a header read for its fields can stay in registers.
static __always_inline int dhcp_snp_skb_read(const struct sk_buff *skb, int offset, void *to,
                                             unsigned int len)
{
	u8 scratch[DHCP_SNP_READ_MAX] __no_autoinit;
	const void *p;

	if (unlikely(len > sizeof(scratch)))
		return -1;
	p = skb_header_pointer(skb, offset, static_cast<int>(len), scratch);
	if (unlikely(!p))
		return -1;
	std::memcpy(to, p, len);
	return 0;
}

// Copy n bytes at pos of the message into to: 0, or -1 when they do not all
// lie before the message length.
static inline int dhcp_snp_msg_read(const struct dhcp_snp_msg *m, u32 pos, void *to, u32 n)
{
	if (pos > m->len || n > m->len - pos)
		return -1;
	return dhcp_snp_skb_read(m->skb, m->off + static_cast<int>(pos), to, n);
}
