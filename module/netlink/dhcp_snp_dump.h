// The dump request (command 6): every dynamic client, then every server.
#pragma once

#include "inspect/dhcp_snp_server.h"
#include "netlink/dhcp_snp_netlink.h"
#include "platform/platform.h"

// Queued copies; a record's own link words cannot hold a 64-bit link, so the
// link lives beside the record.
struct dhcp_snp_client_copy {
	struct dhcp_snp_client_msg msg; // the record sent
	struct list_head list;          // link on trans_client_head
};
struct dhcp_snp_server_copy {
	struct dhcp_snp_server_rec rec; // the record sent
	struct list_head list;          // link on trans_server_head
};

extern struct list_head trans_client_head;
extern struct list_head trans_server_head;

int dhcp_snp_genl_dump(struct sk_buff *skb, struct genl_info *info);
struct list_head *dhcp_snp_get_client_list_to_netlink(void);
struct list_head *dhcp_snp_get_server_list_to_netlink(void);
