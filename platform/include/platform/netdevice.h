// Network devices, the device notifier chain and device lookups.
#pragma once

#include "platform/types.h"

#define IFNAMSIZ 16
#define MAX_ADDR_LEN 32
#define ARPHRD_ETHER 1

// The device notification codes NETDEV_UP, NETDEV_DOWN, NETDEV_REGISTER,
// NETDEV_UNREGISTER and NETDEV_JOIN are numbered by the build
// (platform/arch/netdevice.h).
#include "platform/arch/netdevice.h"

#define NOTIFY_DONE 0x0000
#define NOTIFY_OK 0x0001
#define NOTIFY_STOP_MASK 0x8000 // a result with this bit ends the delivery

struct iw_handler_def; // wireless-extension handlers; only their presence matters

struct net_device {
	char name[IFNAMSIZ];                            // NUL-padded device name
	int ifindex;                                    // interface index, from 1
	unsigned short type;                            // hardware type (ARPHRD_*)
	unsigned char addr_len;                         // hardware address length
	unsigned char dev_addr[MAX_ADDR_LEN];           // hardware address
	const struct iw_handler_def *wireless_handlers; // set on wireless interfaces
	void *platform;                                 // the platform's bookkeeping
};

struct notifier_block {
	// Called with the event code and the device (as void *); returns NOTIFY_*.
	int (*notifier_call)(struct notifier_block *nb, unsigned long event, void *ptr);
	struct notifier_block *next; // chain link, the platform's
	int priority;                // higher runs first
};

struct net {
	struct sock *genl_sock; // the generic netlink socket of this namespace
};

// The namespace the module lives in.
extern struct net init_net;

// Register nb; then deliver NETDEV_REGISTER for every existing device and
// NETDEV_UP for every device that is up, in registration order. Returns 0 or a
// negative errno (nothing registered then).
int register_netdevice_notifier(struct notifier_block *nb);
int unregister_netdevice_notifier(struct notifier_block *nb);

// The device called name with a reference taken, or null. Never sleeps.
struct net_device *dev_get_by_name(struct net *net, const char *name);
// Release a reference taken by dev_get_by_name; null is ignored.
void dev_put(struct net_device *dev);

// The bridge device of which dev is a port, or null. No reference is taken;
// the result is valid while the caller's context lasts. Never sleeps.
struct net_device *br_get_br_dev_by_dev(const struct net_device *dev);
