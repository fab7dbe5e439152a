// Deferred bridge joins: the kernel announces NETDEV_JOIN before a device is a
// port, so the notifier queues the device and this timer looks again. Every
// queued name gets exactly one attempt.
#include <cstring>

#include "core/dhcp_snp_main.h"
#include "intf/dhcp_snp_intf.h"
#include "intf/dhcp_snp_join.h"
#include "intf/dhcp_snp_netdev.h"
#include "trust/dhcp_snp_trust.h"

// Write the bridge's name into the entry called name and pass it on to the
// trust tables. Caller holds dev_to_join_lock (which comes before
// intf_table_lock, trust_lock and sercure_lock).
static void dhcp_snp_finish_join(const char *name, const char *br_name)
{
	s32 i, ifindex = 0;
	int found = 0;

	spin_lock_bh(&intf_table_lock);
	for (i = 0; intf_table && i < intf_table->count; i++) {
		if (std::strncmp(intf_table->entries[i].name, name, IFNAMSIZ) == 0) {
			ifindex = intf_table->entries[i].ifindex;
			std::memcpy(intf_table->entries[i].br_name, br_name, IFNAMSIZ);
			found = 1;
			break;
		}
	}
	spin_unlock_bh(&intf_table_lock);

	if (found)
		dhcp_snp_update_intf(name, ifindex, br_name);
}

void dhcp_snp_join_timer_handler(struct timer_list *timer)
{
	struct dhcp_snp_join_node *node, *tmp;
	struct net_device *dev, *br;
	char name[IFNAMSIZ + 1];
	char br_name[IFNAMSIZ];
	u32 now;

	(void)timer;
	spin_lock_bh(&dev_to_join_lock);
	list_for_each_entry_safe(node, tmp, &dev_to_join_head, list) {
		// A queued name may fill all 16 bytes: look it up NUL-terminated.
		std::memcpy(name, node->name, IFNAMSIZ);
		name[IFNAMSIZ] = '\0';
		dev = dev_get_by_name(&init_net, name);
		if (dev) {
			br = br_get_br_dev_by_dev(dev);
			if (br) {
				std::memcpy(br_name, br->name, IFNAMSIZ);
				dhcp_snp_finish_join(node->name, br_name);
			}
			dev_put(dev);
		}
		list_del(&node->list);
		kfree(node);
	}
	spin_unlock_bh(&dev_to_join_lock);

	now = jiffies;
	if (dhcp_snp_join_timer)
		mod_timer(dhcp_snp_join_timer, now + DHCP_SNP_JOIN_TIMER_TICKS);
}
