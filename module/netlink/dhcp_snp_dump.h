// The dump request (command 6): every dynamic client, then every server.
#pragma once

#include "inspect/dhcp_snp_server.h"
#include "netlink/dhcp_snp_netlink.h"
#include "platform/platform.h"

// Queued copies. A record's 8 link bytes would hold a list link only on a
// 32-bit host (a link is 16 bytes on a 64-bit one), so on every host the link
// lives beside the record and the record stays the wire image.
struct dhcp_snp_client_copy {
	struct dhcp_snp_client_msg msg; // the record sent
	struct list_head list;          // link on trans_client_head
};
struct dhcp_snp_server_copy {
	struct dhcp_snp_server_rec rec; // the record sent
	struct list_head list;          // link on trans_server_head
};
static_assert(offsetof(struct dhcp_snp_client_copy, list) == sizeof(struct dhcp_snp_client_msg),
              "the link right behind the 256-byte record, on 32- and 64-bit hosts");
static_assert(offsetof(struct dhcp_snp_server_copy, list) == sizeof(struct dhcp_snp_server_rec),
              "the link right behind the 80-byte record, on 32- and 64-bit hosts");

extern struct list_head trans_client_head;
extern struct list_head trans_server_head;

int dhcp_snp_genl_dump(struct sk_buff *skb, struct genl_info *info);
struct list_head *dhcp_snp_get_client_list_to_netlink(void);
struct list_head *dhcp_snp_get_server_list_to_netlink(void);
