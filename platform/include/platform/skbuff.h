// Socket buffers: received frames and netlink messages alike.
//
// A buffer holds its bytes in the head, or in the head and one fragment that
// follows it (the platform's form of the kernel's paged data): len counts both,
// data_len the fragment's share. Code that reads a frame's headers goes
// through skb_header_pointer, which serves linear bytes in place and copies
// bytes that cross into the fragment.
#pragma once

#include "platform/compiler.h"
#include "platform/types.h"

struct net_device;

struct sk_buff {
	unsigned char *head;           // start of the buffer
	unsigned char *data;           // start of the valid bytes
	unsigned int len;              // valid bytes from data on, the fragment's included
	unsigned int data_len;         // of them, bytes held in the fragment (0: linear)
	unsigned int end;              // buffer size from head
	unsigned char *frag;           // the fragment's bytes, which follow the head's; or null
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
// Free skb, its data and its fragment; a null skb is ignored.
void kfree_skb(struct sk_buff *skb);

// Append len bytes at the tail of a linear buffer and return where they start.
// The caller checks skb_tailroom first.
unsigned char *skb_put(struct sk_buff *skb, unsigned int len);

// Bytes of data in the head.
static inline unsigned int skb_headlen(const struct sk_buff *skb)
{
	return skb->len - skb->data_len;
}
static inline bool skb_is_nonlinear(const struct sk_buff *skb)
{
	return skb->data_len != 0;
}
static inline unsigned char *skb_tail_pointer(const struct sk_buff *skb)
{
	return skb->data + skb_headlen(skb);
}
// A buffer with a fragment has no room at its tail.
static inline unsigned int skb_tailroom(const struct sk_buff *skb)
{
	if (skb_is_nonlinear(skb))
		return 0;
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
// Offsets of the headers from data (the Ethernet header's is negative once
// the bridge has taken it off the front).
static inline int skb_network_offset(const struct sk_buff *skb)
{
	return static_cast<int>(skb->network_header - skb->data);
}
static inline int skb_mac_offset(const struct sk_buff *skb)
{
	return static_cast<int>(skb->mac_header - skb->data);
}

// Copy len bytes from offset (from data on, head and fragment alike) into to.
// 0, or -EFAULT when the bytes do not all lie within [0, len).
int skb_copy_bits(const struct sk_buff *skb, int offset, void *to, int len);

// The len bytes at offset: a pointer into the head when they all lie there
// (offset may then be negative, to reach the headers before data); else a copy
// of them in buffer, which must hold len bytes; null when the buffer holds
// fewer bytes than offset + len.
static inline void *skb_header_pointer(const struct sk_buff *skb, int offset, int len, void *buffer)
{
	int hlen = static_cast<int>(skb_headlen(skb));

	if (likely(hlen - offset >= len))
		return skb->data + offset;
	if (skb_copy_bits(skb, offset, buffer, len) < 0)
		return nullptr;
	return buffer;
}
