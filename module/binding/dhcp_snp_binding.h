// The binding table: 16 buckets of entries keyed by MAC, and its operations.
#pragma once

#include "core/dhcp_snp_entry.h"
#include "platform/platform.h"

#define DHCP_SNP_HASH_SIZE 16
#define DHCP_SNP_MAX_DYN 128

extern struct list_head dhcp_snp_hash[DHCP_SNP_HASH_SIZE];
extern spinlock_t hash_lock;
// Written under hash_lock with WRITE_ONCE; read anywhere with READ_ONCE.
extern s32 dhcp_snp_dyn_num; // stored dynamic bindings
extern s32 g_ip_zero_num;    // stored bindings with ip 0

static inline unsigned int dhcp_snp_hash_index(const u8 *mac)
{
	return mac[5] & (DHCP_SNP_HASH_SIZE - 1);
}

// Lookups by field, for the packet path: a bucket walk that compares the
// MAC, the type and the address where they lie, with no key record to fill.
// Caller is inside a read-side section or holds hash_lock; inside a section
// only the MAC, the type and (with READ_ONCE) the address may be read.

// A stored entry matches a type when they are equal or the type says any.
static inline int dhcp_snp_type_match(const struct dhcp_snp_entry *entry, u16 type)
{
	return type == DHCP_SNP_TYPE_ANY || entry->type == type;
}

// The first binding of the MAC and type (DHCP_SNP_TYPE_ANY: either), or null.
static __always_inline struct dhcp_snp_entry *__dhcp_snp_binding_of(const u8 *mac, u16 type)
{
	const struct list_head *head = &dhcp_snp_hash[dhcp_snp_hash_index(mac)];
	struct dhcp_snp_entry *entry;

	list_for_each_entry_rcu(entry, head, list) {
		if (ether_addr_equal(entry->mac, mac) && dhcp_snp_type_match(entry, type))
			return entry;
	}
	return nullptr;
}

// 1 when a binding of the MAC and type holds the address ip.
static __always_inline int __dhcp_snp_binding_holds(const u8 *mac, u16 type, u32 ip)
{
	const struct list_head *head = &dhcp_snp_hash[dhcp_snp_hash_index(mac)];
	struct dhcp_snp_entry *entry;

	list_for_each_entry_rcu(entry, head, list) {
		if (ether_addr_equal(entry->mac, mac) && dhcp_snp_type_match(entry, type) &&
		    READ_ONCE(entry->ip) == ip)
			return 1;
	}
	return 0;
}

// 1 = stored, 0 = refused. Takes hash_lock. With 128 dynamic bindings, an
// acknowledged dynamic key takes the place of the unacknowledged binding that
// expires first (announced as deleted); without one it is refused.
int dhcp_snp_anti_attack_insert(struct dhcp_snp_entry *key);
// Update the key's dynamic binding, or insert the key. Takes hash_lock.
void dhcp_snp_anti_attack_update(struct dhcp_snp_entry *key);
// Remove the first binding of the key's MAC and type. Takes hash_lock.
void dhcp_snp_anti_attack_del_ipmac(struct dhcp_snp_entry *key);
// Remove the dynamic binding of the key's MAC only when it lies on the key's
// port (ifindex) and holds the key's address, which is not 0: 1 when it was
// removed. Takes hash_lock.
int dhcp_snp_anti_attack_release(const struct dhcp_snp_entry *key);
// Remove every binding of the type. Takes hash_lock.
void dhcp_snp_anti_attack_del_all(u16 type);
// Store a static key as its MAC's binding: a static binding of the MAC is
// replaced in its place, so that a reader finds the old one or the new one,
// never none; a MAC without a binding gets one. 1 = stored, 0 = refused (the
// MAC has a dynamic binding, or no memory). Takes hash_lock.
int dhcp_snp_anti_attack_set_static(struct dhcp_snp_entry *key);
// 1 when mac is one of the n MACs of keep.
static inline int dhcp_snp_mac_kept(const u8 *mac, const u8 (*keep)[ETH_ALEN], int n)
{
	int i;

	for (i = 0; i < n; i++) {
		if (ether_addr_equal(keep[i], mac))
			return 1;
	}
	return 0;
}
// Remove every static binding whose MAC is not one of the n MACs of keep.
// Takes hash_lock.
void dhcp_snp_anti_attack_del_static_except(const u8 (*keep)[ETH_ALEN], int n);
// Caller holds hash_lock or is inside a read-side section; the result is
// valid until it releases the one or leaves the other. Inside a section only
// the MAC, the type and (with READ_ONCE) the address may be read: the other
// fields change in place under hash_lock.
struct dhcp_snp_entry *dhcp_snp_anti_attack_find(const struct dhcp_snp_entry *key);
// 1 = a binding has the key's MAC and address. Reads inside a read-side
// section; takes no lock.
int dhcp_snp_anti_attack_match(const struct dhcp_snp_entry *key);
// The same for a caller inside a read-side section; key is not null.
int __dhcp_snp_anti_attack_match(const struct dhcp_snp_entry *key);
// Caller holds hash_lock: unlink a stored entry, count it out, announce it as
// deleted when it is dynamic, and free it to the entry cache once no reader
// can still see it.
void __dhcp_snp_anti_attack_remove(struct dhcp_snp_entry *entry);
// call_rcu callback of an unlinked entry: gives it back to the entry cache.
void dhcp_snp_entry_free_rcu(struct rcu_head *head);
