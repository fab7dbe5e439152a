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

// Copy a bridge name into a 16-byte field: up to its NUL, the rest zeroed.
static void dhcp_snp_copy_name(char *dst, const char *src)
{
	int i;

	for (i = 0; i < IFNAMSIZ && src[i]; i++)
		dst[i] = src[i];
	for (; i < IFNAMSIZ; i++)
		dst[i] = '\0';
}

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
		if (maccmp(t->entries[i].server_mac, server_mac) == 0) {
			rcu_read_unlock_bh();
			return 1;
		}
		port_has_entries = 1;
	}
	rcu_read_unlock_bh();
	return port_has_entries ? 0 : 1;
}

// Caller holds sercure_lock: the port facts of the table t (which may be null).
static void __dhcp_snp_sercure_ports_set(const struct dhcp_snp_sercure_table *t)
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

void dhcp_snp_update_intf(const char *name, int ifindex, const char *br_name)
{
	struct dhcp_snp_trust_table *t;
	struct dhcp_snp_sercure_table *s;
	s32 i;

	if (ifindex < 1 || !name || !br_name)
		return;

	spin_lock_bh(&trust_lock);
	dhcp_snp_trust_moves++;
	t = dhcp_snp_trust_tab;
	for (i = 0; t && i < t->count; i++) {
		if (std::strncmp(t->entries[i].name, name, IFNAMSIZ) == 0) {
			WRITE_ONCE(t->entries[i].ifindex, ifindex);
			dhcp_snp_copy_name(t->entries[i].br_name, br_name);
		}
	}
	spin_unlock_bh(&trust_lock);

	// Never both locks at once.
	spin_lock_bh(&sercure_lock);
	dhcp_snp_sercure_moves++;
	s = dhcp_snp_sercure_tab;
	for (i = 0; s && i < s->count; i++) {
		if (std::strncmp(s->entries[i].name, name, IFNAMSIZ) == 0) {
			WRITE_ONCE(s->entries[i].ifindex, ifindex);
			dhcp_snp_copy_name(s->entries[i].br_name, br_name);
		}
	}
	__dhcp_snp_sercure_ports_set(s);
	spin_unlock_bh(&sercure_lock);
}

namespace {

// One table's current pointer, lock and count of device updates.
template <typename Table>
struct dhcp_snp_published {
	Table *&tab;
	spinlock_t &lock;
	u32 &moves;
};

dhcp_snp_published<struct dhcp_snp_trust_table> dhcp_snp_trust_slot = {
    dhcp_snp_trust_tab, trust_lock, dhcp_snp_trust_moves};
dhcp_snp_published<struct dhcp_snp_sercure_table> dhcp_snp_sercure_slot = {
    dhcp_snp_sercure_tab, sercure_lock, dhcp_snp_sercure_moves};

template <typename Table>
u32 dhcp_snp_moves_now(dhcp_snp_published<Table> &p)
{
	u32 moves;

	spin_lock_bh(&p.lock);
	moves = p.moves;
	spin_unlock_bh(&p.lock);
	return moves;
}

// Publish t unless the table has had a device update since seen (null: in
// any case); 0 with the old table in *old once no check reads it, or -1.
// What the packet path keeps beside a published table, set under its lock:
// the secure ports' word; nothing for the trusted servers.
inline void dhcp_snp_published_facts(const struct dhcp_snp_trust_table *) {}
inline void dhcp_snp_published_facts(const struct dhcp_snp_sercure_table *t)
{
	__dhcp_snp_sercure_ports_set(t);
}

template <typename Table>
int dhcp_snp_publish(dhcp_snp_published<Table> &p, Table *t, const u32 *seen, Table **old)
{
	spin_lock_bh(&p.lock);
	if (seen && p.moves != *seen) {
		spin_unlock_bh(&p.lock);
		return -1;
	}
	*old = rcu_dereference_protected(p.tab, lockdep_is_held(&p.lock));
	rcu_assign_pointer(p.tab, t);
	dhcp_snp_published_facts(t);
	spin_unlock_bh(&p.lock);
	synchronize_rcu(); // no check still reads the old table
	return 0;
}

} // namespace

struct dhcp_snp_trust_table *dhcp_snp_trust_publish(struct dhcp_snp_trust_table *t)
{
	struct dhcp_snp_trust_table *old;

	dhcp_snp_publish(dhcp_snp_trust_slot, t, nullptr, &old);
	return old;
}

struct dhcp_snp_sercure_table *dhcp_snp_sercure_publish(struct dhcp_snp_sercure_table *t)
{
	struct dhcp_snp_sercure_table *old;

	dhcp_snp_publish(dhcp_snp_sercure_slot, t, nullptr, &old);
	return old;
}

u32 dhcp_snp_trust_moves_now(void)
{
	return dhcp_snp_moves_now(dhcp_snp_trust_slot);
}

u32 dhcp_snp_sercure_moves_now(void)
{
	return dhcp_snp_moves_now(dhcp_snp_sercure_slot);
}

int dhcp_snp_trust_publish_unmoved(struct dhcp_snp_trust_table *t, u32 seen,
                                   struct dhcp_snp_trust_table **old)
{
	return dhcp_snp_publish(dhcp_snp_trust_slot, t, &seen, old);
}

int dhcp_snp_sercure_publish_unmoved(struct dhcp_snp_sercure_table *t, u32 seen,
                                     struct dhcp_snp_sercure_table **old)
{
	return dhcp_snp_publish(dhcp_snp_sercure_slot, t, &seen, old);
}

int dhcp_snp_overall_init(void)
{
	struct dhcp_snp_trust_table *t;
	struct dhcp_snp_sercure_table *s;

	// Empty tables: room for the count only.
	t = static_cast<struct dhcp_snp_trust_table *>(kmalloc(sizeof(s32), GFP_KERNEL));
	if (t) {
		t->count = 0;
		kfree(dhcp_snp_trust_publish(t));
	}
	s = static_cast<struct dhcp_snp_sercure_table *>(kmalloc(sizeof(s32), GFP_KERNEL));
	if (s) {
		s->count = 0;
		kfree(dhcp_snp_sercure_publish(s));
	}
	if (!t || !s) {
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
