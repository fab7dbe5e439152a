// Wire headers of the frames the module inspects.
#pragma once

#include "platform/types.h"

#define ETH_ALEN 6
#define ETH_HLEN 14
#define ETH_P_IP 0x0800
#define ETH_P_ARP 0x0806
#define ETH_P_8021Q 0x8100  // VLAN tag
#define ETH_P_8021AD 0x88A8 // service VLAN tag (the outer one of two)
#define VLAN_HLEN 4         // a tag: control word and the EtherType behind it
#define IPPROTO_UDP 17
#define IP_MF 0x2000     // frag_off: more fragments follow
#define IP_OFFSET 0x1FFF // frag_off: fragment offset in 8-byte units

struct ethhdr {
	u8 h_dest[ETH_ALEN];   // destination address
	u8 h_source[ETH_ALEN]; // source address
	__be16 h_proto;        // EtherType
} __attribute__((packed));
static_assert(sizeof(struct ethhdr) == ETH_HLEN);

struct iphdr {
	u8 ihl : 4, version : 4; // header length in 32-bit words; version (little-endian host)
	u8 tos;
	__be16 tot_len;
	__be16 id;
	__be16 frag_off;
	u8 ttl;
	u8 protocol;
	u16 check;
	__be32 saddr;
	__be32 daddr;
};
static_assert(sizeof(struct iphdr) == 20);

struct udphdr {
	__be16 source;
	__be16 dest;
	__be16 len;
	u16 check;
};
static_assert(sizeof(struct udphdr) == 8);

struct arphdr {
	__be16 ar_hrd; // hardware type
	__be16 ar_pro; // protocol type
	u8 ar_hln;     // hardware address length
	u8 ar_pln;     // protocol address length
	__be16 ar_op;  // operation
};
static_assert(sizeof(struct arphdr) == 8);
