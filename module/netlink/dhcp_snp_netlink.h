// The generic netlink family DHCP_SNP and its events.
#pragma once

#include "core/dhcp_snp_entry.h"
#include "platform/platform.h"

#define DHCP_SNP_GENL_ID 27
#define DHCP_SNP_GENL_NAME "DHCP_SNP"
#define DHCP_SNP_GENL_VERSION 1
#define DHCP_SNP_ATTR_MAX 2

#define DHCP_SNP_CMD_CLIENT_ADD 1
#define DHCP_SNP_CMD_CLIENT_UPDATE 2
#define DHCP_SNP_CMD_CLIENT_DEL 3
#define DHCP_SNP_CMD_SERVER_OFFER 4
#define DHCP_SNP_CMD_SERVER_ACK 5
#define DHCP_SNP_CMD_DUMP 6

#define DHCP_SNP_ATTR_PAYLOAD 1
#define DHCP_SNP_ATTR_SERVER 2
#define DHCP_SNP_MCAST_GROUP 2

// The 256-byte client record sent to user space.
struct dhcp_snp_client_msg {
	u8 mac[ETH_ALEN];                       // client MAC
	char host_name[DHCP_SNP_HOST_NAME_LEN]; // host name text
	char uid[DHCP_SNP_UID_LEN];             // client identifier text
	char ip_str[16];                        // address as dotted text
	char mac_str[18];                       // MAC as lower-case text
	u8 reserved[2];                         // zero
	u32 renew_time;                         // remaining lease in seconds
	u8 acked;                               // the entry's acked byte
	char vlan[DHCP_SNP_VLAN_LEN];           // VLAN label
	char vender_id[DHCP_SNP_VENDER_ID_LEN]; // vendor class
	u8 param_list[DHCP_SNP_PARAM_LIST_LEN]; // parameter request list
	u8 list[8];                             // link words of a dump queue; 0 in events
};
static_assert(sizeof(struct dhcp_snp_client_msg) == 256);

extern struct genl_family dhcp_snp_genl_family;
extern struct genl_ops dhcp_snp_genl_ops;
extern int dhcp_snp_genl_has_reg;

int netlink_init(void);
void netlink_exit(void);
// Broadcast one event; always frees payload. 0 when no message could be built.
int anti_attack_trans_msg(u8 cmd, void *payload, u32 len);
// Caller holds hash_lock. A new record, or null.
struct dhcp_snp_client_msg *dhcp_snp_build_client_msg(const struct dhcp_snp_entry *entry);
int dhcp_snp_notify_add(struct dhcp_snp_client_msg *msg);
// Remaining lease in seconds of an expiry, as the listing and records show it.
u32 dhcp_snp_renew_secs(u32 expires, u32 now);
// Fill msg (zeroed by the caller) from entry, with now as the current tick.
void dhcp_snp_fill_client_msg(const struct dhcp_snp_entry *entry, struct dhcp_snp_client_msg *msg,
                              u32 now);
