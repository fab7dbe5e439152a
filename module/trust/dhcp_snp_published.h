// The one table type of the trust policy: a table published whole, as the
// trusted-server and the secure-interface tables both are. Each is a count
// followed by its entries; the checks read the current one inside a
// read-side section without its lock, writers replace it under the lock,
// and the old table goes back to the writer only after a grace period.
//
// What differs between the two tables is the entry type (Table), the
// limit, and what a table keeps beside it for the packet path: each table
// type has a dhcp_snp_published_facts(const Table *), called under the lock
// whenever the table or an entry's ifindex changes.
#pragma once

#include "platform/platform.h"

// One table's current pointer, lock, count of device updates and limit.
template <typename Table>
struct dhcp_snp_published {
	Table *&tab;      // the current table
	spinlock_t &lock; // guards tab, the table it points to and moves
	u32 &moves;       // device updates of the table so far
	s32 max;          // the most entries a table holds
};

// The entries of the current table (0 when there is none), under its lock.
template <typename Table>
static inline s32 dhcp_snp_published_count(const dhcp_snp_published<Table> &p)
{
	s32 n = 0;

	spin_lock_bh(&p.lock);
	if (p.tab)
		n = p.tab->count;
	spin_unlock_bh(&p.lock);
	return n;
}

// For a writer that builds a table from the ports of the interface table:
// the count of device updates of the table before it looks its ports up.
template <typename Table>
static inline u32 dhcp_snp_moves_now(const dhcp_snp_published<Table> &p)
{
	u32 moves;

	spin_lock_bh(&p.lock);
	moves = p.moves;
	spin_unlock_bh(&p.lock);
	return moves;
}

// Publish t unless the table has had a device update since *seen (seen
// null: in any case), so that a writer never undoes an update; 0 with the
// old table in *old once no check reads it, or -1 (the writer looks its
// ports up again). Process context: waits a grace period.
template <typename Table>
static inline int dhcp_snp_publish_unmoved(const dhcp_snp_published<Table> &p, Table *t,
                                           const u32 *seen, Table **old)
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

// Publish a complete new table (or none); the old one, which no check reads
// any more, for the caller to free.
template <typename Table>
static inline Table *dhcp_snp_publish(const dhcp_snp_published<Table> &p, Table *t)
{
	Table *old;

	dhcp_snp_publish_unmoved(p, t, nullptr, &old);
	return old;
}
