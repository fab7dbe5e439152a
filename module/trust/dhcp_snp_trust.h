// Trust tables: trusted DHCP servers per port and secure interfaces.
#pragma once

#include "platform/platform.h"
#include "trust/dhcp_snp_published.h"

#define DHCP_SNP_TRUST_MAX 32
#define DHCP_SNP_SERCURE_MAX 10

struct dhcp_snp_trust_entry {
	char name[IFNAMSIZ];     // port device name
	char br_name[IFNAMSIZ];  // bridge of the port
	s32 ifindex;             // port ifindex
	u8 server_mac[ETH_ALEN]; // trusted server
};

struct dhcp_snp_sercure_entry {
	char name[IFNAMSIZ];    // port device name
	char br_name[IFNAMSIZ]; // bridge of the port
	s32 ifindex;            // port ifindex
};

struct dhcp_snp_trust_table {
	s32 count;                             // entries in use
	struct dhcp_snp_trust_entry entries[]; // in the order added
};

struct dhcp_snp_sercure_table {
	s32 count;                               // entries in use
	struct dhcp_snp_sercure_entry entries[]; // in the order added
};

// The current tables: replaced under their locks, read by the checks with
// rcu_dereference inside a read-side section.
extern struct dhcp_snp_trust_table *dhcp_snp_trust_tab;     // written under trust_lock
extern struct dhcp_snp_sercure_table *dhcp_snp_sercure_tab; // written under sercure_lock
extern spinlock_t trust_lock;
extern spinlock_t sercure_lock;

// The secure ports as a fact per ifindex: bit i set when a secure entry has
// ifindex i (1 to 63, or to 31 on a 32-bit router: one machine word, read in
// one load everywhere), bit 0 when one has an ifindex outside that range.
// Rewritten whole under sercure_lock with the table it mirrors (when it is
// published and when a device event changes an entry's ifindex), so that the
// packet path tests a port with one load and no read-side section.
extern unsigned long dhcp_snp_sercure_ports;
#define DHCP_SNP_SERCURE_PORT_BITS (static_cast<int>(sizeof(unsigned long)) * 8)

// 1 = the server may answer on the port, 0 = refuse.
int dhcp_snp_match_trust_server(int ifindex, const u8 *server_mac);
// 1 = secure port and the escape time is over.
int dhcp_snp_sercure_intf_find_intf(int ifindex);
// The same for a caller inside a read-side section.
int __dhcp_snp_sercure_intf_find_intf(int ifindex);
// The same from the port facts alone, for the packet path: only an ifindex
// outside their range, while a secure entry has one too, needs the table, and
// a read-side section.
static __always_inline int dhcp_snp_sercure_port(int ifindex)
{
	unsigned long ports = READ_ONCE(dhcp_snp_sercure_ports);

	if (ifindex > 0 && ifindex < DHCP_SNP_SERCURE_PORT_BITS)
		return (ports >> ifindex) & 1;
	return (ports & 1) && dhcp_snp_sercure_intf_find_intf(ifindex);
}
void dhcp_snp_update_intf(const char *name, int ifindex, const char *br_name);
int dhcp_snp_overall_init(void);
void dhcp_snp_overall_clear(void);

// What the packet path keeps beside each published table (see
// dhcp_snp_published.h); caller holds the table's lock.
static inline void dhcp_snp_published_facts(const struct dhcp_snp_trust_table *t)
{
	(void)t; // nothing beside the trusted servers
}
void dhcp_snp_published_facts(const struct dhcp_snp_sercure_table *t); // the ports' word

// Both tables as the one table type that writers, device updates and
// listings use.
extern const dhcp_snp_published<struct dhcp_snp_trust_table> dhcp_snp_trust_slot;
extern const dhcp_snp_published<struct dhcp_snp_sercure_table> dhcp_snp_sercure_slot;

// Publish a complete new table; returns the old one, which no check reads
// any more, for the caller to free. Process context: waits a grace period.
struct dhcp_snp_trust_table *dhcp_snp_trust_publish(struct dhcp_snp_trust_table *t);
struct dhcp_snp_sercure_table *dhcp_snp_sercure_publish(struct dhcp_snp_sercure_table *t);
