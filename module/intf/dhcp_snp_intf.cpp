// The interface table and the questions the rest of the module asks it: the
// bridge of a device, the VLAN label of a device and bridge pair, the ports of
// a bridge and the ifindex of a name. Every access holds intf_table_lock.
#include <cstring>

#include "core/dhcp_snp_entry.h"
#include "intf/dhcp_snp_intf.h"

struct dhcp_snp_intf_table *intf_table;
spinlock_t intf_table_lock = {{false}, "intf_table_lock"};

#define DHCP_SNP_WAN_PREFIX "br-wan"
#define DHCP_SNP_WAN_PREFIX_LEN 6
#define DHCP_SNP_WAN_DEV_PREFIX "eth0."
#define DHCP_SNP_WAN_DEV_PREFIX_LEN 5
#define DHCP_SNP_LAN_PREFIX "br-lan_"
#define DHCP_SNP_LAN_PREFIX_LEN 7

// Device names are compared as the kernel's 16-byte names: a name that fills
// all 16 bytes has no NUL.
static inline int dhcp_snp_name_eq(const char *a, const char *b)
{
	return std::strncmp(a, b, IFNAMSIZ) == 0;
}

// Copy the suffix of a name (which has room for at most max bytes) into the
// label, at most DHCP_SNP_VLAN_LEN - 1 characters so the label stays
// NUL-terminated. The label has been cleared by the caller.
static void dhcp_snp_copy_label(char *vlan, const char *suffix, int max)
{
	int i;

	for (i = 0; i < DHCP_SNP_VLAN_LEN - 1 && i < max && suffix[i]; i++)
		vlan[i] = suffix[i];
}

void dhcp_snp_get_br_name_by_ifindex(s32 ifindex, char *out)
{
	s32 i;

	if (!out)
		return;
	std::memset(out, 0, IFNAMSIZ);
	std::memcpy(out, DHCP_SNP_NULL_TEXT, sizeof(DHCP_SNP_NULL_TEXT));

	spin_lock_bh(&intf_table_lock);
	for (i = 0; intf_table && i < intf_table->count; i++) {
		if (intf_table->entries[i].ifindex == ifindex) {
			std::memcpy(out, intf_table->entries[i].br_name, IFNAMSIZ);
			break;
		}
	}
	spin_unlock_bh(&intf_table_lock);
}

void dhcp_snp_get_vlan(const char *dev_name, const char *br_name, char *vlan)
{
	s32 i;
	int known = 0;

	if (!vlan || !br_name || dhcp_snp_name_eq(br_name, DHCP_SNP_NULL_TEXT))
		return;
	std::memset(vlan, 0, DHCP_SNP_VLAN_LEN);
	std::memcpy(vlan, DHCP_SNP_NULL_TEXT, sizeof(DHCP_SNP_NULL_TEXT));

	spin_lock_bh(&intf_table_lock);
	for (i = 0; intf_table && i < intf_table->count; i++) {
		if (dhcp_snp_name_eq(intf_table->entries[i].br_name, br_name)) {
			known = 1;
			break;
		}
	}
	if (!known) {
		spin_unlock_bh(&intf_table_lock);
		return;
	}

	std::memset(vlan, 0, DHCP_SNP_VLAN_LEN);
	if (std::strncmp(br_name, DHCP_SNP_WAN_PREFIX, DHCP_SNP_WAN_PREFIX_LEN) == 0) {
		// WAN: the VLAN number of the eth0.N device.
		if (dev_name && std::strncmp(dev_name, DHCP_SNP_WAN_DEV_PREFIX,
		                             DHCP_SNP_WAN_DEV_PREFIX_LEN) == 0)
			dhcp_snp_copy_label(vlan, dev_name + DHCP_SNP_WAN_DEV_PREFIX_LEN,
			                    IFNAMSIZ - DHCP_SNP_WAN_DEV_PREFIX_LEN);
	} else if (std::strncmp(br_name, DHCP_SNP_LAN_PREFIX, DHCP_SNP_LAN_PREFIX_LEN) == 0) {
		// LAN: the number of the br-lan_N bridge.
		dhcp_snp_copy_label(vlan, br_name + DHCP_SNP_LAN_PREFIX_LEN,
		                    IFNAMSIZ - DHCP_SNP_LAN_PREFIX_LEN);
	}
	spin_unlock_bh(&intf_table_lock);
}

s32 dhcp_snp_find_intf_by_name(const char *name)
{
	s32 i, ifindex = -1;

	if (!name)
		return -1;

	spin_lock_bh(&intf_table_lock);
	for (i = 0; intf_table && i < intf_table->count; i++) {
		if (dhcp_snp_name_eq(intf_table->entries[i].name, name)) {
			ifindex = intf_table->entries[i].ifindex;
			break;
		}
	}
	spin_unlock_bh(&intf_table_lock);
	return ifindex;
}

struct list_head *dhcp_snp_find_dev_by_br_name(const char *br_name,
                                               struct list_head *net_device_head)
{
	struct dhcp_snp_intf_node *node;
	s32 i;

	if (!net_device_head)
		return nullptr;
	// Initialised on every path, so that freeing a null result's list is harmless.
	INIT_LIST_HEAD(net_device_head);
	if (!br_name || dhcp_snp_find_intf_by_name(br_name) == -1)
		return nullptr;

	spin_lock_bh(&intf_table_lock);
	for (i = 0; intf_table && i < intf_table->count; i++) {
		if (!dhcp_snp_name_eq(intf_table->entries[i].br_name, br_name))
			continue;
		node = static_cast<struct dhcp_snp_intf_node *>(
		    kmalloc(sizeof(struct dhcp_snp_intf_node), GFP_ATOMIC));
		if (!node)
			continue; // that port is left out
		std::memcpy(&node->intf, &intf_table->entries[i], sizeof(struct dhcp_snp_intf));
		list_add(&node->list, net_device_head);
	}
	spin_unlock_bh(&intf_table_lock);
	return net_device_head;
}

void dhcp_snp_free_dev_list(struct list_head *net_device_head)
{
	struct dhcp_snp_intf_node *node, *tmp;

	if (!net_device_head || !net_device_head->next)
		return;
	list_for_each_entry_safe(node, tmp, net_device_head, list) {
		list_del(&node->list);
		kfree(node);
	}
}
