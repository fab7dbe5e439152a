// SPDX-License-Identifier: GPL-2.0
/*
 * Devices of the initial namespace: descriptions, lookups by name, the
 * bridge of a port and the device notifier.
 */
#include <linux/netdevice.h>
#include <linux/notifier.h>
#include <linux/rcupdate.h>
#include <linux/slab.h>
#include <net/net_namespace.h>

#include "shim.h"

#include "kernel_sizes.h"

/* The event numbers the module compares with, generated from this tree. */
static_assert(DHCP_SNP_K_NETDEV_UP == NETDEV_UP);
static_assert(DHCP_SNP_K_NETDEV_DOWN == NETDEV_DOWN);
static_assert(DHCP_SNP_K_NETDEV_REGISTER == NETDEV_REGISTER);
static_assert(DHCP_SNP_K_NETDEV_UNREGISTER == NETDEV_UNREGISTER);
static_assert(DHCP_SNP_K_NETDEV_JOIN == NETDEV_JOIN);

/*
 * Wireless: a device with wireless-extension handlers or a cfg80211 one, or
 * a port named by the wireless_ports parameter (a veth in a lab has neither).
 */
static int kshim_dev_wireless(const struct net_device *dev)
{
#ifdef CONFIG_WIRELESS_EXT
	if (dev->wireless_handlers)
		return 1;
#endif
	if (dev->ieee80211_ptr)
		return 1;
	return kshim_wireless_port(dev->name);
}

/*
 * Wireless as a fact per device for the hook, found at the device's events
 * (registration, rename, up) and forgotten at its unregistration: one byte
 * per ifindex, 0 while not known, else 1 + wireless. A frame's device reads
 * its byte; one past the table, or not described yet, is described in place.
 */
#define KSHIM_PORT_FACTS 256
static u8 kshim_port_facts[KSHIM_PORT_FACTS];

static void kshim_port_event(const struct net_device *dev, unsigned long event)
{
	int i = dev->ifindex;

	if (i <= 0 || i >= KSHIM_PORT_FACTS)
		return;
	switch (event) {
	case NETDEV_REGISTER:
	case NETDEV_CHANGENAME:
	case NETDEV_UP:
		WRITE_ONCE(kshim_port_facts[i], 1 + kshim_dev_wireless(dev));
		break;
	case NETDEV_UNREGISTER:
		WRITE_ONCE(kshim_port_facts[i], 0);
		break;
	}
}

int kshim_frame_wireless(const struct net_device *dev)
{
	int i = dev->ifindex;
	u8 fact = i > 0 && i < KSHIM_PORT_FACTS ? READ_ONCE(kshim_port_facts[i]) : 0;

	return fact ? fact - 1 : kshim_dev_wireless(dev);
}

void kshim_dev_describe(void *kdev, struct kshim_dev_info *out)
{
	const struct net_device *dev = kdev;

	BUILD_BUG_ON(sizeof(out->name) != IFNAMSIZ);
	BUILD_BUG_ON(sizeof(out->addr) != MAX_ADDR_LEN);
	memcpy(out->name, dev->name, IFNAMSIZ);
	out->ifindex = dev->ifindex;
	out->type = dev->type;
	out->addr_len = dev->addr_len;
	memset(out->addr, 0, sizeof(out->addr));
	memcpy(out->addr, dev->dev_addr, min_t(unsigned int, dev->addr_len, MAX_ADDR_LEN));
	out->wireless = kshim_dev_wireless(dev);
}

void *kshim_dev_get_by_name(const char *name)
{
	return dev_get_by_name(&init_net, name);
}

void kshim_dev_put(void *kdev)
{
	dev_put(kdev);
}

int kshim_dev_bridge(void *kdev, struct kshim_dev_info *out)
{
	struct net_device *dev = kdev, *master;
	int found = 0;

	/* Any context: under RCU the master stays while it is described. */
	rcu_read_lock();
	master = netdev_master_upper_dev_get_rcu(dev);
	if (master && netif_is_bridge_master(master) && netif_is_bridge_port(dev)) {
		kshim_dev_describe(master, out);
		found = 1;
	}
	rcu_read_unlock();
	return found;
}

struct kshim_notifier {
	struct notifier_block nb; /* the kernel's record */
	void *cookie;             /* the module's record */
};

static int kshim_netdev_event(struct notifier_block *nb, unsigned long event, void *ptr)
{
	struct kshim_notifier *n = container_of(nb, struct kshim_notifier, nb);
	struct net_device *dev = netdev_notifier_info_to_dev(ptr);

	if (!net_eq(dev_net(dev), &init_net))
		return NOTIFY_DONE;
	kshim_port_event(dev, event);
	return dhcp_snp_kb_netdev_event(n->cookie, event, dev);
}

int kshim_notifier_register(void *cookie, void **handle)
{
	struct kshim_notifier *n;
	int err;

	if (kshim_fault(KSHIM_FAULT_NOTIFIER))
		return -ENOMEM;
	n = kshim_kmalloc(sizeof(*n), KSHIM_GFP_SLEEP | KSHIM_GFP_ZERO);
	if (!n)
		return -ENOMEM;
	n->nb.notifier_call = kshim_netdev_event;
	n->cookie = cookie;
	err = register_netdevice_notifier(&n->nb);
	if (err) {
		kshim_kfree(n);
		return err;
	}
	*handle = n;
	return 0;
}

void kshim_notifier_unregister(void *handle)
{
	struct kshim_notifier *n = handle;
	int i;

	unregister_netdevice_notifier(&n->nb);
	kshim_kfree(n);
	/* Without events the facts would go stale: frames describe in place. */
	for (i = 0; i < KSHIM_PORT_FACTS; i++)
		WRITE_ONCE(kshim_port_facts[i], 0);
}
