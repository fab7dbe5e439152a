// The generic netlink family DHCP_SNP and its events.
#pragma once

#include "core/dhcp_snp_entry.h"
#include "platform/platform.h"
#include "uapi/dhcp_snp_uapi.h"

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
