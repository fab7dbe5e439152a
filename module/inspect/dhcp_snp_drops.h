// The drops of the packet path, counted per port and reason.
//
// Only a frame that is dropped comes here, from the hook's drop branch: an
// accepted frame costs nothing. Counting takes no lock: each port has a
// slot of word-wide counters, claimed once with a compare-and-swap and
// incremented atomically, so processors dropping at once never wait for one
// another.
#pragma once

#include "inspect/dhcp_snp_frame.h"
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
// Count one drop of reason on dev.
void dhcp_snp_count_drop(const struct net_device *dev, int reason);

// The hook's drop branch: counts the frame skb, which entered on dev and
// whose ARP or IPv4 header lies at nhoff, dropped for reason, and hands its
// sender (MAC and IPv4 address read again from the frame) to the drop
// reports, which keep it and report it on the drops group. Out of line and
// cold, and given plain values, so that the accepted frames' path and its
// frame record stay as they are.
void dhcp_snp_dropped(const struct sk_buff *skb, const struct net_device *dev, int nhoff,
                      int reason) __attribute__((cold, noinline));
