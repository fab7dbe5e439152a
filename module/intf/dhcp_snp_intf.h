// The interface table: the host's devices, their bridges and wireless property.
#pragma once

#include "platform/platform.h"

#define DHCP_SNP_INTF_INIT_CAPACITY 8

struct dhcp_snp_intf {
	char name[IFNAMSIZ];    // device name, NUL-padded
	char br_name[IFNAMSIZ]; // bridge of which it is a port; empty when none known
	s32 ifindex;            // the device's ifindex
	u8 is_wireless;         // 1 for a wireless interface
};

struct dhcp_snp_intf_table {
	s32 capacity;                   // slots allocated behind the header
	s32 count;                      // slots in use
	struct dhcp_snp_intf entries[]; // the slots
};

// A copy of one interface record on a caller's result list.
struct dhcp_snp_intf_node {
	struct dhcp_snp_intf intf; // the copy
	struct list_head list;     // link on the caller's list
};

extern struct dhcp_snp_intf_table *intf_table;
extern spinlock_t intf_table_lock;

// Bridge name of the device with that ifindex into out (16 bytes), or "NULL".
void dhcp_snp_get_br_name_by_ifindex(s32 ifindex, char *out);
// VLAN label of the device and bridge pair into vlan (7 bytes).
void dhcp_snp_get_vlan(const char *dev_name, const char *br_name, char *vlan);
// ifindex of the device called name, or -1.
s32 dhcp_snp_find_intf_by_name(const char *name);
// Copies of the ports of bridge br_name on net_device_head (initialised here),
// which is returned; null when the bridge is not a known device. The caller
// frees every node.
struct list_head *dhcp_snp_find_dev_by_br_name(const char *br_name,
                                               struct list_head *net_device_head);
// Free every node of a list returned by dhcp_snp_find_dev_by_br_name.
void dhcp_snp_free_dev_list(struct list_head *net_device_head);
