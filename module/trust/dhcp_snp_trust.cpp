// Trust tables: trusted DHCP servers per port and secure interfaces, their
// packet-path checks, their refresh from the interface registry, and their
// creation, publication and release.
//
// A table is published whole: the checks read it inside a read-side section
// without its lock, writers replace it under the lock, and the old table is
// handed back only after a grace period. The one field changed in place, an
// entry's ifindex (a device event), is a word written with WRITE_ONCE.
#include <cstddef>
#include <cstring>

#include "core/dhcp_snp_entry.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "trust/dhcp_snp_trust.h"

// A table is a count followed directly by its entries, as the writers size it.
static_assert(offsetof(struct dhcp_snp_trust_table, entries) == sizeof(s32));
static_assert(offsetof(struct dhcp_snp_sercure_table, entries) == sizeof(s32));

struct dhcp_snp_trust_table *dhcp_snp_trust_tab;
struct dhcp_snp_sercure_table *dhcp_snp_sercure_tab;
unsigned long dhcp_snp_sercure_ports;
spinlock_t trust_lock = {{false}, "trust_lock"};
spinlock_t sercure_lock = {{false}, "sercure_lock"};

int dhcp_snp_match_trust_server(int ifindex, const u8 *server_mac)
{
	struct dhcp_snp_trust_table *t;
	int port_has_entries = 0;
	s32 i;

	if (!server_mac || dhcp_snp_in_escape())
		return 1;

	rcu_read_lock_bh();
	t = rcu_dereference_bh(dhcp_snp_trust_tab);
	for (i = 0; t && i < t->count; i++) {
		if (READ_ONCE(t->entries[i].ifindex) != ifindex)
			continue;
		if (ether_addr_equal(t->entries[i].server_mac, server_mac)) {
			rcu_read_unlock_bh();
			return 1;
		}
		port_has_entries = 1;
	}
	rcu_read_unlock_bh();
	return port_has_entries ? 0 : 1;
}

// Caller holds sercure_lock: the port facts of the table t (which may be null).
void dhcp_snp_published_facts(const struct dhcp_snp_sercure_table *t)
{
	unsigned long ports = 0;
	s32 i;

	for (i = 0; t && i < t->count; i++) {
		s32 ifindex = t->entries[i].ifindex;

		if (ifindex > 0 && ifindex < DHCP_SNP_SERCURE_PORT_BITS)
			ports |= 1UL << ifindex;
		else
			ports |= 1;
	}
	WRITE_ONCE(dhcp_snp_sercure_ports, ports);
}

int __dhcp_snp_sercure_intf_find_intf(int ifindex)
{
	struct dhcp_snp_sercure_table *t;
	s32 i;

	if (dhcp_snp_in_escape())
		return 0;
	t = rcu_dereference_bh(dhcp_snp_sercure_tab);
	for (i = 0; t && i < t->count; i++) {
		if (READ_ONCE(t->entries[i].ifindex) == ifindex)
			return 1;
	}
	return 0;
}

int dhcp_snp_sercure_intf_find_intf(int ifindex)
{
	int found;

	rcu_read_lock_bh();
	found = __dhcp_snp_sercure_intf_find_intf(ifindex);
	rcu_read_unlock_bh();
	return found;
}

// Device updates of each table so far, counted under its lock: a writer
// that looked its ports up before one took place must look them up again,
// or the table it publishes would undo the update.
static u32 dhcp_snp_trust_moves;
static u32 dhcp_snp_sercure_moves;

constinit const dhcp_snp_published<struct dhcp_snp_trust_table> dhcp_snp_trust_slot = {
    dhcp_snp_trust_tab, trust_lock, dhcp_snp_trust_moves, DHCP_SNP_TRUST_MAX};
constinit const dhcp_snp_published<struct dhcp_snp_sercure_table> dhcp_snp_sercure_slot = {
    dhcp_snp_sercure_tab, sercure_lock, dhcp_snp_sercure_moves, DHCP_SNP_SERCURE_MAX};

// The ifindex and bridge of every entry of the table that names the device,
// and the facts beside it, under the table's lock.
template <typename Table>
static void dhcp_snp_published_update(const dhcp_snp_published<Table> &p, const char *name,
                                      int ifindex, const char *br_name)
{
	Table *t;
	s32 i;

	spin_lock_bh(&p.lock);
	p.moves++;
	t = p.tab;
	for (i = 0; t && i < t->count; i++) {
		if (std::strncmp(t->entries[i].name, name, IFNAMSIZ) == 0) {
			WRITE_ONCE(t->entries[i].ifindex, ifindex);
			strscpy_pad(t->entries[i].br_name, br_name, IFNAMSIZ);
		}
	}
	dhcp_snp_published_facts(t);
	spin_unlock_bh(&p.lock);
}

void dhcp_snp_update_intf(const char *name, int ifindex, const char *br_name)
{
	if (ifindex < 1 || !name || !br_name)
		return;
	dhcp_snp_published_update(dhcp_snp_trust_slot, name, ifindex, br_name);
	// Never both locks at once.
	dhcp_snp_published_update(dhcp_snp_sercure_slot, name, ifindex, br_name);
}

struct dhcp_snp_trust_table *dhcp_snp_trust_publish(struct dhcp_snp_trust_table *t)
{
	return dhcp_snp_publish(dhcp_snp_trust_slot, t);
}

struct dhcp_snp_sercure_table *dhcp_snp_sercure_publish(struct dhcp_snp_sercure_table *t)
{
	return dhcp_snp_publish(dhcp_snp_sercure_slot, t);
}

// Make an empty table (room for the count only) current: 0, or -1 when it
// cannot be allocated.
template <typename Table>
static int dhcp_snp_published_empty(const dhcp_snp_published<Table> &p)
{
	Table *t = static_cast<Table *>(kmalloc(sizeof(s32), GFP_KERNEL));

	if (!t)
		return -1;
	t->count = 0;
	kfree(dhcp_snp_publish(p, t));
	return 0;
}

int dhcp_snp_overall_init(void)
{
	int trust = dhcp_snp_published_empty(dhcp_snp_trust_slot);
	int sercure = dhcp_snp_published_empty(dhcp_snp_sercure_slot);

	if (trust != 0 || sercure != 0) {
		dhcp_snp_overall_clear();
		return -1;
	}
	return 0;
}

void dhcp_snp_overall_clear(void)
{
	kfree(dhcp_snp_trust_publish(nullptr));
	kfree(dhcp_snp_sercure_publish(nullptr));
}
