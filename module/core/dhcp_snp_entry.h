// The binding entry: one stored client binding, and the key of every binding
// operation (zero-filled on the caller's stack).
#pragma once

#include "platform/platform.h"
#include "uapi/dhcp_snp_uapi.h" // the text lengths the records share

#define DHCP_SNP_TYPE_DYNAMIC 0 // learned; counted, expires, announced
#define DHCP_SNP_TYPE_STATIC 1  // configured; never expires, never announced
#define DHCP_SNP_TYPE_ANY 2     // keys only: matches either type

#define DHCP_SNP_NULL_TEXT "NULL" // what a text without a value holds

struct dhcp_snp_entry {
	struct list_head list;                  // link in its bucket; empty in keys
	u32 ip;                                 // IPv4 address, network order; 0 = not known yet
	u8 mac[ETH_ALEN];                       // client hardware address; unique in the table
	char vlan[DHCP_SNP_VLAN_LEN];           // VLAN label, NUL-terminated
	u16 type;                               // DHCP_SNP_TYPE_*
	u32 ifindex;                            // port on which the client was last seen
	u32 expires;                            // absolute tick of expiry; 0 = none
	char host_name[DHCP_SNP_HOST_NAME_LEN]; // option 12, or "NULL"
	u8 acked;                               // 1 once an ACK was seen
	char uid[DHCP_SNP_UID_LEN];             // option 61 as hex text, or "NULL"
	char vender_id[DHCP_SNP_VENDER_ID_LEN]; // option 60, or "NULL"
	u8 param_list[DHCP_SNP_PARAM_LIST_LEN]; // option 55, zero-terminated
	char bridge_name[IFNAMSIZ];             // bridge of the port, or "NULL"
	char dev_name[IFNAMSIZ];                // port on which the binding was created
	// Last, so that the fields a bucket walk reads share the link's cache line.
	struct rcu_head rcu; // where a removed entry waits for its readers
};

// Fill a key: mac, ip, ifindex, type and expires, and dev_name when given.
// Changes nothing when entry or mac is null.
void dhcp_snp_push_dhcp_data(struct dhcp_snp_entry *entry, u32 ip, u32 ifindex,
                             const char *dev_name, u16 type, u32 expires, const u8 *mac);

// 0 when both addresses are given and equal, 1 when either is null, another
// non-zero value (2) when they differ. Callers that have both addresses in
// hand compare them with ether_addr_equal.
static inline int maccmp(const u8 *a, const u8 *b)
{
	if (!a || !b)
		return 1;
	return ether_addr_equal(a, b) ? 0 : 2;
}
