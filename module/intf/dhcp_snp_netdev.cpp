// Device events: the notifier callback that keeps the interface table current,
// passes a device's bridge on to its bindings and to the trust tables, and
// queues bridge joins that the kernel announces before they take effect.
#include <cstring>

#include "binding/dhcp_snp_binding.h"
#include "intf/dhcp_snp_intf.h"
#include "intf/dhcp_snp_netdev.h"
#include "trust/dhcp_snp_trust.h"

struct list_head dev_to_join_head = LIST_HEAD_INIT(dev_to_join_head);
spinlock_t dev_to_join_lock = {{false}, "dev_to_join_lock"};
struct notifier_block dhcp_snp_netdev_notifier = {dhcp_snp_netdev_event, nullptr, 0};

// Position of the entry called name, or -1. Caller holds intf_table_lock.
static s32 __dhcp_snp_intf_pos(const char *name)
{
	s32 i;

	lockdep_assert_held(&intf_table_lock);
	for (i = 0; i < intf_table->count; i++) {
		if (std::strncmp(intf_table->entries[i].name, name, IFNAMSIZ) == 0)
			return i;
	}
	return -1;
}

// The bindings learned on the device take its ifindex, its bridge and the VLAN
// label of that pair. Takes hash_lock (and, inside, intf_table_lock).
static void dhcp_snp_refresh_bindings(const struct net_device *dev, const char *br_name)
{
	struct dhcp_snp_entry *e;
	int b;

	spin_lock_bh(&hash_lock);
	for (b = 0; b < DHCP_SNP_HASH_SIZE; b++) {
		list_for_each_entry(e, &dhcp_snp_hash[b], list) {
			if (std::strncmp(e->dev_name, dev->name, IFNAMSIZ) != 0)
				continue;
			e->ifindex = static_cast<u32>(dev->ifindex);
			std::memcpy(e->bridge_name, br_name, IFNAMSIZ);
			dhcp_snp_get_vlan(e->dev_name, e->bridge_name, e->vlan);
		}
	}
	spin_unlock_bh(&hash_lock);
}

// Append the device, doubling a full table first; a failed growth leaves the
// table as it was and the device out. Caller holds intf_table_lock.
static void __dhcp_snp_intf_append(const struct net_device *dev, const char *br_name,
                                   u8 is_wireless)
{
	struct dhcp_snp_intf_table *t = intf_table;
	struct dhcp_snp_intf *slot;

	lockdep_assert_held(&intf_table_lock);
	if (t->count >= t->capacity) {
		s32 capacity = t->capacity > 0 ? t->capacity * 2 : DHCP_SNP_INTF_INIT_CAPACITY;

		t = static_cast<struct dhcp_snp_intf_table *>(krealloc(
		    t, sizeof(struct dhcp_snp_intf_table) + capacity * sizeof(struct dhcp_snp_intf),
		    GFP_ATOMIC));
		if (!t)
			return;
		std::memset(&t->entries[t->capacity], 0,
		            (capacity - t->capacity) * sizeof(struct dhcp_snp_intf));
		t->capacity = capacity;
		intf_table = t;
	}

	slot = &t->entries[t->count];
	std::memset(slot, 0, sizeof(*slot));
	std::memcpy(slot->name, dev->name, IFNAMSIZ);
	if (br_name)
		std::memcpy(slot->br_name, br_name, IFNAMSIZ);
	slot->ifindex = dev->ifindex;
	slot->is_wireless = is_wireless;
	t->count++;
}

// Remove the entry at p: the last entry takes its place and the vacated slot
// is cleared. Ports whose bridge was the removed device forget their bridge.
// Caller holds intf_table_lock.
static void __dhcp_snp_intf_remove(s32 p)
{
	struct dhcp_snp_intf_table *t = intf_table;
	char name[IFNAMSIZ];
	s32 i;

	lockdep_assert_held(&intf_table_lock);
	std::memcpy(name, t->entries[p].name, IFNAMSIZ);
	t->count--;
	if (p != t->count)
		t->entries[p] = t->entries[t->count];
	std::memset(&t->entries[t->count], 0, sizeof(struct dhcp_snp_intf));

	for (i = 0; i < t->count; i++) {
		if (std::strncmp(t->entries[i].br_name, name, IFNAMSIZ) == 0)
			std::memset(t->entries[i].br_name, 0, IFNAMSIZ);
	}
}

// Remove the device's entry and every entry that carries its ifindex: a
// device renamed while registered keeps its entry under the old name, and
// that entry must go with the device instead of staying behind as a port
// that no longer exists. Caller holds intf_table_lock.
static void __dhcp_snp_intf_remove_dev(const struct net_device *dev)
{
	s32 i = 0;

	lockdep_assert_held(&intf_table_lock);
	while (i < intf_table->count) {
		const struct dhcp_snp_intf *e = &intf_table->entries[i];

		if (std::strncmp(e->name, dev->name, IFNAMSIZ) == 0 ||
		    (dev->ifindex > 0 && e->ifindex == dev->ifindex))
			__dhcp_snp_intf_remove(i); // the last entry moved into i
		else
			i++;
	}
}

// Queue a join of the device called name for the join timer. A node that
// cannot be allocated is not queued. Takes dev_to_join_lock.
static void dhcp_snp_queue_join(const char *name)
{
	struct dhcp_snp_join_node *node;

	node = static_cast<struct dhcp_snp_join_node *>(
	    kmalloc(sizeof(struct dhcp_snp_join_node), GFP_ATOMIC));
	if (!node)
		return;
	std::memcpy(node->name, name, IFNAMSIZ);
	spin_lock_bh(&dev_to_join_lock);
	list_add(&node->list, &dev_to_join_head);
	spin_unlock_bh(&dev_to_join_lock);
}

int dhcp_snp_netdev_event(struct notifier_block *nb, unsigned long event, void *ptr)
{
	struct net_device *dev = static_cast<struct net_device *>(ptr);
	struct net_device *br;
	char br_name[IFNAMSIZ];
	char join_name[IFNAMSIZ];
	u8 is_wireless;
	s32 p;

	(void)nb;
	if (!dev)
		return NOTIFY_DONE;

	// The bridge device is only valid during this call: keep its name.
	br = br_get_br_dev_by_dev(dev);
	if (br)
		std::memcpy(br_name, br->name, IFNAMSIZ);
	is_wireless = dev->wireless_handlers ? 1 : 0;

	spin_lock_bh(&intf_table_lock);
	if (!intf_table) {
		spin_unlock_bh(&intf_table_lock);
		return NOTIFY_DONE;
	}
	p = __dhcp_snp_intf_pos(dev->name);

	if (p >= 0) {
		intf_table->entries[p].ifindex = dev->ifindex;
		intf_table->entries[p].is_wireless = is_wireless;
		if (br) {
			std::memcpy(intf_table->entries[p].br_name, br_name, IFNAMSIZ);
			// Only the notifier moves entries, so p stays valid across the
			// release; the binding refresh takes hash_lock, which comes first.
			spin_unlock_bh(&intf_table_lock);
			dhcp_snp_refresh_bindings(dev, br_name);
			dhcp_snp_update_intf(dev->name, dev->ifindex, br_name);
			spin_lock_bh(&intf_table_lock);
		}
	}

	switch (event) {
	case NETDEV_UP:
	case NETDEV_REGISTER:
		if (p < 0)
			__dhcp_snp_intf_append(dev, br ? br_name : nullptr, is_wireless);
		break;
	case NETDEV_UNREGISTER:
		__dhcp_snp_intf_remove_dev(dev);
		break;
	case NETDEV_JOIN:
		if (p >= 0) {
			std::memcpy(join_name, intf_table->entries[p].name, IFNAMSIZ);
			spin_unlock_bh(&intf_table_lock);
			dhcp_snp_queue_join(join_name);
			return NOTIFY_DONE;
		}
		break;
	default:
		break;
	}
	spin_unlock_bh(&intf_table_lock);
	return NOTIFY_DONE;
}
