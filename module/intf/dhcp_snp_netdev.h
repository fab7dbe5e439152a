// Device events: the notifier that keeps the interface table current.
#pragma once

#include "platform/platform.h"

struct dhcp_snp_join_node {
	char name[IFNAMSIZ];   // device name when NETDEV_JOIN arrived
	struct list_head list; // link on dev_to_join_head
};

extern struct list_head dev_to_join_head; // newest first
extern spinlock_t dev_to_join_lock;
extern struct notifier_block dhcp_snp_netdev_notifier;

int dhcp_snp_netdev_event(struct notifier_block *nb, unsigned long event, void *ptr);
