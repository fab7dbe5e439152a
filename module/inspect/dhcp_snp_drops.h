// The drops of the packet path, counted per port and reason.
//
// Only a frame that is dropped comes here, from the hook's drop branch: an
// accepted frame costs nothing. Counting takes no lock: each port has a
// slot of word-wide counters, claimed once with a compare-and-swap and
// incremented atomically, so processors dropping at once never wait for one
// another.
#pragma once

#include "inspect/dhcp_snp_frame.h"
#include "netlink/dhcp_snp_drop_reports.h"
#include "platform/platform.h"
#include "uapi/dhcp_snp_uapi.h"

#define DHCP_SNP_DROP_PORTS 64 // ports counted one by one; any more share one slot

struct dhcp_snp_drop_port {
	int ifindex;                                // 0 while free; set once
	int ready;                                  // 1 once name is written
	char name[IFNAMSIZ];                        // the port's name when first counted
	unsigned long drops[DHCP_SNP_DROP_REASONS]; // by reason
};

extern struct dhcp_snp_drop_port dhcp_snp_drop_ports[DHCP_SNP_DROP_PORTS];
// Drops on ports beyond the table's.
extern unsigned long dhcp_snp_drop_other[DHCP_SNP_DROP_REASONS];

// All counters to zero; start-up, before the hook is registered.
void dhcp_snp_drops_clear(void);
// Count one drop of reason on dev in the slot of its ifindex, found by
// probing from its home slot and claimed when the port drops for the first
// time, or among the others' when every slot holds another port.
void dhcp_snp_count_drop_probe(const struct net_device *dev, int reason);

// Count one drop of reason on dev. Inline in the drop branch: a port that
// has dropped before sits in its home slot (ifindex modulo the table) unless
// another port took that slot first, so one load finds it and only the
// others probe.
static __always_inline void dhcp_snp_count_drop(const struct net_device *dev, int reason)
{
	int ifindex = dev->ifindex;
	struct dhcp_snp_drop_port *p;

	if (reason < 0 || reason >= DHCP_SNP_DROP_REASONS || ifindex <= 0)
		return;
	p = &dhcp_snp_drop_ports[static_cast<unsigned int>(ifindex) % DHCP_SNP_DROP_PORTS];
	if (likely(__atomic_load_n(&p->ifindex, __ATOMIC_ACQUIRE) == ifindex))
		__atomic_fetch_add(&p->drops[reason], 1UL, __ATOMIC_RELAXED);
	else
		dhcp_snp_count_drop_probe(dev, reason);
}

// The sender of skb (entered on dev, its ARP or IPv4 header at nhoff,
// dropped for reason), its MAC and IPv4 address read again from the frame,
// handed to the drop reports, which keep it as an offender and report it
// while somebody listens. Out of line and cold.
void dhcp_snp_drop_report_frame(const struct sk_buff *skb, const struct net_device *dev, int nhoff,
                                int reason) __attribute__((cold, noinline));

// The hook's drop branch: counts the frame and, while somebody watches the
// offenders, hands its sender to the drop reports. Inline in the hook's drop
// branch, which holds skb, dev and nhoff in registers already: no call and
// no frame of its own when nobody watches.
static __always_inline void dhcp_snp_dropped(const struct sk_buff *skb,
                                             const struct net_device *dev, int nhoff, int reason)
{
	dhcp_snp_count_drop(dev, reason);
	if (likely(!dhcp_snp_offenders_wanted()))
		return;
	dhcp_snp_drop_report_frame(skb, dev, nhoff, reason);
}
