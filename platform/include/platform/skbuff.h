// Socket buffers: received frames and netlink messages alike.
#pragma once

#include "platform/types.h"

struct net_device;

struct sk_buff {
	unsigned char *head;           // start of the buffer
	unsigned char *data;           // start of the valid bytes
	unsigned int len;              // valid bytes from data on
	unsigned int end;              // buffer size from head
	unsigned char *mac_header;     // start of the Ethernet header, or null
	unsigned char *network_header; // start of the IPv4/ARP header, or null
	__be16 protocol;               // EtherType of the frame, network order
	struct net_device *dev;        // device on which the frame was received
	u32 portid;                    // netlink: sender's port id
	u32 dst_group;                 // netlink: destination multicast group
	void *platform;                // the platform's bookkeeping
};

// Allocate a buffer with room for size bytes of data; null on failure.
struct sk_buff *alloc_skb(unsigned int size, gfp_t flags);
// Free skb and its data; a null skb is ignored.
void kfree_skb(struct sk_buff *skb);

// Append len bytes at the tail and return where they start. The caller
// checks skb_tailroom first.
unsigned char *skb_put(struct sk_buff *skb, unsigned int len);

static inline unsigned char *skb_tail_pointer(const struct sk_buff *skb)
{
	return skb->data + skb->len;
}
static inline unsigned int skb_tailroom(const struct sk_buff *skb)
{
	return skb->end - static_cast<unsigned int>(skb->data + skb->len - skb->head);
}
static inline unsigned char *skb_network_header(const struct sk_buff *skb)
{
	return skb->network_header;
}
static inline unsigned char *skb_mac_header(const struct sk_buff *skb)
{
	return skb->mac_header;
}
