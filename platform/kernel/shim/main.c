// SPDX-License-Identifier: GPL-2.0
/*
 * dhcp_snp.ko: the module's C++ on the kernel. Load parameters, start-up
 * faults for tests, and the check that unloading leaves no allocation.
 */
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/netdevice.h>
#include <linux/string.h>

#include "shim.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("DHCP snooping on the bridges of a router");
MODULE_VERSION(DHCP_SNP_VERSION);

/* The module counts 250 ticks per second. */
static_assert(HZ == 250, "the module's times assume HZ=250");

static char *wireless_ports = "";
module_param(wireless_ports, charp, 0444);
MODULE_PARM_DESC(wireless_ports,
                 "comma-separated names of ports to treat as wireless (besides wireless devices)");

static char *fail = "";
module_param(fail, charp, 0444);
MODULE_PARM_DESC(fail, "make one call fail, for tests: STEP[:N], the Nth call (default 1) of "
                       "alloc, cache, hook, proc, notifier or genl");

atomic_long_t kshim_live = ATOMIC_LONG_INIT(0);

static const char *const kshim_fault_names[] = {
    [KSHIM_FAULT_ALLOC] = "alloc", [KSHIM_FAULT_CACHE] = "cache",       [KSHIM_FAULT_HOOK] = "hook",
    [KSHIM_FAULT_PROC] = "proc",   [KSHIM_FAULT_NOTIFIER] = "notifier", [KSHIM_FAULT_GENL] = "genl",
};

/* The step that fails and how many of its calls still succeed before. */
static enum kshim_fault kshim_armed;
static atomic_t kshim_fault_countdown;

bool kshim_fault(enum kshim_fault step)
{
	if (step == KSHIM_FAULT_NONE || READ_ONCE(kshim_armed) != step)
		return false;
	if (!atomic_dec_and_test(&kshim_fault_countdown))
		return false;
	WRITE_ONCE(kshim_armed, KSHIM_FAULT_NONE);
	return true;
}

bool kshim_wireless_port(const char *name)
{
	size_t n = strnlen(name, IFNAMSIZ);
	const char *p = wireless_ports;

	while (*p) {
		size_t len = strcspn(p, ",");

		if (len == n && !strncmp(p, name, n))
			return true;
		p += len;
		if (*p == ',')
			p++;
	}
	return false;
}

static int kshim_arm_fault(void)
{
	size_t len = strcspn(fail, ":");
	unsigned int nth = 1;
	int i;

	kshim_armed = KSHIM_FAULT_NONE;
	if (!*fail)
		return 0;
	if (fail[len] == ':' && (kstrtouint(fail + len + 1, 10, &nth) || !nth))
		goto bad;
	for (i = 0; i < ARRAY_SIZE(kshim_fault_names); i++) {
		if (kshim_fault_names[i] && strlen(kshim_fault_names[i]) == len &&
		    !strncmp(fail, kshim_fault_names[i], len)) {
			atomic_set(&kshim_fault_countdown, nth);
			kshim_armed = i;
			return 0;
		}
	}
bad:
	kshim_err("fail=%s: expected STEP[:N]\n", fail);
	return -EINVAL;
}

static int __init dhcp_snp_kmod_init(void)
{
	long left;
	int err;

	err = kshim_arm_fault();
	if (err)
		return err;
	err = dhcp_snp_kb_init();
	if (!err) {
		kshim_info("loaded\n");
		return 0;
	}
	/* The module released what it made; say what is left. */
	left = atomic_long_read(&kshim_live);
	kshim_info("start-up failed (%d), %ld allocations left\n", err, left);
	WARN_ON(left);
	/* The module answers -1 or an errno; either reaches insmod as is. */
	return err < 0 ? err : -EINVAL;
}

static void __exit dhcp_snp_kmod_exit(void)
{
	long left;

	dhcp_snp_kb_exit();
	left = atomic_long_read(&kshim_live);
	kshim_info("unloaded, %ld allocations left\n", left);
	WARN_ON(left);
}

module_init(dhcp_snp_kmod_init);
module_exit(dhcp_snp_kmod_exit);
