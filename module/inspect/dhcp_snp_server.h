// DHCP server learning: the learned-server list and its aging.
#pragma once

#include "inspect/dhcp_snp_frame.h"
#include "platform/platform.h"
#include "uapi/dhcp_snp_uapi.h"

#define DHCP_SNP_SERVER_AGE_MAX 4         // removed at this age
#define DHCP_SNP_SERVER_TIMER_TICKS 75000 // 300 s between aging runs
#define DHCP_SNP_SERVER_LABEL_MAX 64      // learned servers of one VLAN label
#define DHCP_SNP_SERVER_MAX 256           // learned servers in all

// A stored server: the wire image with its list link beside it (8 bytes on a
// 32-bit host, 16 on a 64-bit one), so the record is sent as it is stored.
struct dhcp_snp_server_node {
	struct dhcp_snp_server_rec rec; // the record
	struct list_head list;          // link on dhcp_snp_server
};
static_assert(offsetof(struct dhcp_snp_server_node, list) == sizeof(struct dhcp_snp_server_rec),
              "the link right behind the 80-byte record, on 32- and 64-bit hosts");

extern struct list_head dhcp_snp_server; // newest first
extern spinlock_t server_list_lock;

// m: the DHCP message of an offer that the hook let pass. Learns its server
// when the port trusts it and the client is known; a server beyond the limits
// of the list is not learned.
void dhcp_snp_server_offer(const struct dhcp_snp_msg *m, const struct net_device *dev,
                           const u8 *src_mac);
void dhcp_snp_server_ack(const struct dhcp_snp_msg *m, const struct net_device *dev,
                         const u8 *src_mac);
// 0 when option 1 or 54 was found, else -1.
int dhcp_snp_server_fill(const u8 *server_mac, const struct dhcp_snp_msg *m,
                         struct dhcp_snp_server_rec *rec);
void dhcp_snp_ip_to_str(const u8 *ip, char *out16);
// Caller holds server_list_lock.
struct dhcp_snp_server_node *dhcp_snp_find_server(const struct dhcp_snp_server_rec *key);
// 1 when the list may take one more server with key's label, else 0. Caller
// holds server_list_lock.
int dhcp_snp_server_room(const struct dhcp_snp_server_rec *key);
void dhcp_snp_server_timer_handler(struct timer_list *timer);
