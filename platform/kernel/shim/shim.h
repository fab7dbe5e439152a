/* SPDX-License-Identifier: GPL-2.0 */
/* What the files of the kernel shim share. */
#ifndef DHCP_SNP_SHIM_H
#define DHCP_SNP_SHIM_H

#include <linux/atomic.h>
#include <linux/module.h>
#include <linux/printk.h>
#include <linux/types.h>

#include "kshim.h"

/* Messages carry the module's own name: the objects serve a second copy too. */
#define kshim_info(fmt, ...) pr_info("%s: " fmt, THIS_MODULE->name, ##__VA_ARGS__)
#define kshim_err(fmt, ...) pr_err("%s: " fmt, THIS_MODULE->name, ##__VA_ARGS__)

/*
 * A local that the shim fills before it is read, left out of the zero-fill
 * of stack variables the kernel may be built with: per frame it would cost
 * more than filling it.
 */
#if __has_attribute(__uninitialized__)
#define kshim_no_autoinit __attribute__((__uninitialized__))
#else
#define kshim_no_autoinit
#endif

/* Start-up steps that the fail parameter can make fail. */
enum kshim_fault {
	KSHIM_FAULT_NONE,
	KSHIM_FAULT_ALLOC,
	KSHIM_FAULT_CACHE,
	KSHIM_FAULT_HOOK,
	KSHIM_FAULT_PROC,
	KSHIM_FAULT_NOTIFIER,
	KSHIM_FAULT_GENL,
};

/* True for the one call of this step that the fail parameter names. */
bool kshim_fault(enum kshim_fault step);
/* True when the device called name is named by the wireless_ports parameter. */
bool kshim_wireless_port(const char *name);
/* kshim_dev_info's wireless for a frame's device: as found at its last
 * event, or found now for a device whose events were not seen. */
struct net_device;
int kshim_frame_wireless(const struct net_device *dev);

/* Live allocations of the module: kmalloc, slab objects, netlink buffers. */
extern atomic_long_t kshim_live;

#endif
