// The binding table: 16 buckets of client bindings keyed by MAC address,
// changed under hash_lock together with the two counters.
//
// The packet path reads the buckets inside read-side sections without the
// lock: writers link and unlink with the _rcu list forms, and a removed entry
// goes back to the cache only after a grace period. A stored entry's MAC and
// type never change; its address changes in place with WRITE_ONCE, so
// lockless readers use READ_ONCE; its other fields are read under hash_lock.
//
// Every change of a dynamic binding is announced: added and changed events
// are built under hash_lock and sent after it is released; deleted events
// are sent while it is still held (the broadcast never sleeps).
#include "binding/dhcp_snp_binding.h"

#include <cstring>

#include "core/dhcp_snp_main.h"
#include "intf/dhcp_snp_intf.h"
#include "netlink/dhcp_snp_netlink.h"

struct list_head dhcp_snp_hash[DHCP_SNP_HASH_SIZE];
spinlock_t hash_lock;
s32 dhcp_snp_dyn_num;
s32 g_ip_zero_num;

static inline struct list_head *dhcp_snp_bucket_of(const u8 *mac)
{
	return &dhcp_snp_hash[dhcp_snp_hash_index(mac)];
}

// Caller holds hash_lock or is inside a read-side section: the first entry
// of that MAC and type, or null.
static struct dhcp_snp_entry *__dhcp_snp_lookup_rcu(const u8 *mac, u16 type)
{
	return __dhcp_snp_binding_of(mac, type);
}

// Caller holds hash_lock: the first entry of that MAC and type, or null.
static struct dhcp_snp_entry *__dhcp_snp_lookup(const u8 *mac, u16 type)
{
	lockdep_assert_held(&hash_lock);
	return __dhcp_snp_lookup_rcu(mac, type);
}

// 1 when a new binding of the key's MAC and type may be linked (no binding of
// the MAC, of either type, and room for a dynamic one, or for an acknowledged
// one an unacknowledged binding to give way). Inside a read-side section it
// is a hint; under hash_lock, where the insert repeats it, it holds.
static int __dhcp_snp_may_insert(const struct dhcp_snp_entry *key)
{
	if (key->type == DHCP_SNP_TYPE_DYNAMIC && !key->acked &&
	    READ_ONCE(dhcp_snp_dyn_num) >= DHCP_SNP_MAX_DYN)
		return 0;
	return __dhcp_snp_lookup_rcu(key->mac, DHCP_SNP_TYPE_ANY) == nullptr;
}

// Caller holds hash_lock: the unacknowledged dynamic binding that expires
// first (wrap-safe; of equal ones the first in bucket order), or null.
static struct dhcp_snp_entry *__dhcp_snp_oldest_pending(void)
{
	struct dhcp_snp_entry *entry, *oldest = nullptr;
	int i;

	lockdep_assert_held(&hash_lock);
	for (i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		list_for_each_entry(entry, &dhcp_snp_hash[i], list) {
			if (entry->type != DHCP_SNP_TYPE_DYNAMIC || entry->acked)
				continue;
			if (!oldest || time_before(entry->expires, oldest->expires))
				oldest = entry;
		}
	}
	return oldest;
}

// Caller holds hash_lock and links a dynamic entry: 1 when there is room for
// it, made if need be by removing the oldest unacknowledged binding, which
// is announced as deleted as aging would; 0 when there is none. Clients
// whose lease a server acknowledged cannot be kept out by a flood of
// clients that only asked.
static int __dhcp_snp_make_room(const struct dhcp_snp_entry *entry)
{
	struct dhcp_snp_entry *oldest;

	if (dhcp_snp_dyn_num < DHCP_SNP_MAX_DYN)
		return 1;
	if (!entry->acked)
		return 0;
	oldest = __dhcp_snp_oldest_pending();
	if (!oldest)
		return 0;
	__dhcp_snp_anti_attack_remove(oldest);
	return 1;
}

void dhcp_snp_entry_free_rcu(struct rcu_head *head)
{
	kmem_cache_free(dhcp_snp_cachep, container_of(head, struct dhcp_snp_entry, rcu));
}

template <size_t N>
static void dhcp_snp_default_text(char (&text)[N])
{
	if (text[0] == '\0')
		strscpy(text, DHCP_SNP_NULL_TEXT, N);
}

// The text rule of an update: the key's text replaces the stored one unless
// the stored text already begins with it. 1 when it was replaced. The rest of
// the field is cleared, so no byte of the old text reaches a client record.
static int dhcp_snp_text_rule(void *stored, const void *key, size_t size)
{
	const void *nul = std::memchr(key, 0, size - 1);
	size_t n =
	    nul ? static_cast<size_t>(static_cast<const u8 *>(nul) - static_cast<const u8 *>(key))
	        : size - 1;

	if (std::memcmp(stored, key, n) == 0)
		return 0;
	strscpy_pad(static_cast<char *>(stored), static_cast<const char *>(key), size);
	return 1;
}

// Texts of a stored entry stay terminated within their fields, whatever the
// key carried.
static void dhcp_snp_terminate_texts(struct dhcp_snp_entry *entry)
{
	entry->vlan[DHCP_SNP_VLAN_LEN - 1] = '\0';
	entry->host_name[DHCP_SNP_HOST_NAME_LEN - 1] = '\0';
	entry->uid[DHCP_SNP_UID_LEN - 1] = '\0';
	entry->vender_id[DHCP_SNP_VENDER_ID_LEN - 1] = '\0';
	entry->param_list[DHCP_SNP_PARAM_LIST_LEN - 1] = 0;
	entry->bridge_name[IFNAMSIZ - 1] = '\0';
}

struct dhcp_snp_entry *dhcp_snp_anti_attack_find(const struct dhcp_snp_entry *key)
{
	if (!key)
		return nullptr;
	if (rcu_read_lock_held())
		return __dhcp_snp_lookup_rcu(key->mac, key->type);
	return __dhcp_snp_lookup(key->mac, key->type);
}

int __dhcp_snp_anti_attack_match(const struct dhcp_snp_entry *key)
{
	return __dhcp_snp_binding_holds(key->mac, key->type, key->ip);
}

int dhcp_snp_anti_attack_match(const struct dhcp_snp_entry *key)
{
	int found;

	if (!key)
		return 0;
	rcu_read_lock_bh();
	found = __dhcp_snp_anti_attack_match(key);
	rcu_read_unlock_bh();
	return found;
}

// A new entry from the key, its bridge label, VLAN and default texts filled
// in (the key too), not linked yet; null when the cache has no memory. The
// interface lookups take intf_table_lock: hash_lock must not be held.
static struct dhcp_snp_entry *dhcp_snp_entry_build(struct dhcp_snp_entry *key)
{
	struct dhcp_snp_entry *entry;

	dhcp_snp_get_br_name_by_ifindex(static_cast<s32>(key->ifindex), key->bridge_name);
	dhcp_snp_get_vlan(key->dev_name, key->bridge_name, key->vlan);
	dhcp_snp_default_text(key->host_name);
	dhcp_snp_default_text(key->uid);
	dhcp_snp_default_text(key->vender_id);

	entry = static_cast<struct dhcp_snp_entry *>(
	    kmem_cache_alloc(dhcp_snp_cachep, GFP_ATOMIC | __GFP_NOWARN));
	if (!entry)
		return nullptr;
	std::memcpy(entry, key, sizeof(*entry));
	dhcp_snp_terminate_texts(entry);
	return entry;
}

int dhcp_snp_anti_attack_insert(struct dhcp_snp_entry *key)
{
	struct dhcp_snp_client_msg *msg = nullptr;
	struct dhcp_snp_entry *entry;
	int dynamic;

	if (!key)
		return 0;
	dynamic = key->type == DHCP_SNP_TYPE_DYNAMIC;

	// The limit and the MAC are tested first, before any work is done, and
	// without the lock: a client already bound costs its frame no lock.
	rcu_read_lock_bh();
	if (!__dhcp_snp_may_insert(key)) {
		rcu_read_unlock_bh();
		return 0;
	}
	rcu_read_unlock_bh();

	entry = dhcp_snp_entry_build(key);
	if (!entry)
		return 0;

	// Another insert of the same MAC may have linked between the two holds:
	// test again under the hold that links, so one MAC keeps one binding and
	// the dynamic limit is never passed.
	spin_lock_bh(&hash_lock);
	if (!__dhcp_snp_may_insert(entry) || (dynamic && !__dhcp_snp_make_room(entry))) {
		spin_unlock_bh(&hash_lock);
		kmem_cache_free(dhcp_snp_cachep, entry);
		return 0;
	}
	list_add_rcu(&entry->list, dhcp_snp_bucket_of(entry->mac));
	if (dynamic) {
		msg = dhcp_snp_build_client_msg(entry);
		WRITE_ONCE(dhcp_snp_dyn_num, dhcp_snp_dyn_num + 1);
	}
	if (entry->ip == 0)
		WRITE_ONCE(g_ip_zero_num, g_ip_zero_num + 1);
	spin_unlock_bh(&hash_lock);

	if (msg)
		dhcp_snp_notify_add(msg);
	return 1;
}

void dhcp_snp_anti_attack_update(struct dhcp_snp_entry *key)
{
	struct dhcp_snp_client_msg *msg;
	struct dhcp_snp_entry *entry;
	int changed = 0;

	if (!key)
		return;
	spin_lock_bh(&hash_lock);
	entry = dhcp_snp_anti_attack_find(key);
	if (!entry) {
		spin_unlock_bh(&hash_lock);
		dhcp_snp_anti_attack_insert(key);
		return;
	}

	if (key->ip != 0) {
		if (entry->ip == 0) {
			changed = 1;
			WRITE_ONCE(g_ip_zero_num, g_ip_zero_num - 1);
		} else if (entry->ip != key->ip) {
			changed = 1;
		}
		WRITE_ONCE(entry->ip, key->ip);
	}
	entry->ifindex = key->ifindex;
	if (!entry->acked)
		entry->acked = key->acked;
	// The label follows the bridge of the port now used, computed from the
	// device name stored when the binding was created.
	dhcp_snp_get_br_name_by_ifindex(static_cast<s32>(key->ifindex), entry->bridge_name);
	dhcp_snp_get_vlan(entry->dev_name, entry->bridge_name, entry->vlan);
	changed |= dhcp_snp_text_rule(entry->vlan, key->vlan, DHCP_SNP_VLAN_LEN);
	if (key->expires != 0)
		entry->expires = key->expires;
	changed |= dhcp_snp_text_rule(entry->host_name, key->host_name, DHCP_SNP_HOST_NAME_LEN);
	changed |= dhcp_snp_text_rule(entry->uid, key->uid, DHCP_SNP_UID_LEN);
	changed |= dhcp_snp_text_rule(entry->vender_id, key->vender_id, DHCP_SNP_VENDER_ID_LEN);
	changed |= dhcp_snp_text_rule(entry->param_list, key->param_list, DHCP_SNP_PARAM_LIST_LEN);

	if (!changed) {
		spin_unlock_bh(&hash_lock);
		return;
	}
	msg = dhcp_snp_build_client_msg(entry);
	spin_unlock_bh(&hash_lock);
	if (msg)
		anti_attack_trans_msg(DHCP_SNP_CMD_CLIENT_UPDATE, msg, sizeof(*msg));
}

int dhcp_snp_anti_attack_set_static(struct dhcp_snp_entry *key)
{
	struct dhcp_snp_entry *entry, *old;

	if (!key || key->type != DHCP_SNP_TYPE_STATIC)
		return 0;
	entry = dhcp_snp_entry_build(key);
	if (!entry)
		return 0;

	spin_lock_bh(&hash_lock);
	old = __dhcp_snp_lookup(entry->mac, DHCP_SNP_TYPE_ANY);
	if (old && old->type != DHCP_SNP_TYPE_STATIC) {
		spin_unlock_bh(&hash_lock);
		kmem_cache_free(dhcp_snp_cachep, entry);
		return 0;
	}
	if (old) {
		// In the old one's place: a reader finds the one or the other.
		list_replace_rcu(&old->list, &entry->list);
		if (old->ip == 0)
			WRITE_ONCE(g_ip_zero_num, g_ip_zero_num - 1);
		call_rcu(&old->rcu, dhcp_snp_entry_free_rcu);
	} else {
		list_add_rcu(&entry->list, dhcp_snp_bucket_of(entry->mac));
	}
	if (entry->ip == 0)
		WRITE_ONCE(g_ip_zero_num, g_ip_zero_num + 1);
	spin_unlock_bh(&hash_lock);
	return 1;
}

void dhcp_snp_anti_attack_del_static_except(const u8 (*keep)[ETH_ALEN], int n)
{
	struct dhcp_snp_entry *entry, *next;
	int i;

	spin_lock_bh(&hash_lock);
	for (i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		list_for_each_entry_safe(entry, next, &dhcp_snp_hash[i], list) {
			if (entry->type == DHCP_SNP_TYPE_STATIC &&
			    !dhcp_snp_mac_kept(entry->mac, keep, n))
				__dhcp_snp_anti_attack_remove(entry);
		}
	}
	spin_unlock_bh(&hash_lock);
}

void __dhcp_snp_anti_attack_remove(struct dhcp_snp_entry *entry)
{
	struct dhcp_snp_client_msg *msg;

	lockdep_assert_held(&hash_lock);
	if (entry->ip == 0)
		WRITE_ONCE(g_ip_zero_num, g_ip_zero_num - 1);
	list_del_rcu(&entry->list);
	if (entry->type == DHCP_SNP_TYPE_DYNAMIC) {
		WRITE_ONCE(dhcp_snp_dyn_num, dhcp_snp_dyn_num - 1);
		msg = dhcp_snp_build_client_msg(entry);
		if (msg)
			anti_attack_trans_msg(DHCP_SNP_CMD_CLIENT_DEL, msg, sizeof(*msg));
	}
	call_rcu(&entry->rcu, dhcp_snp_entry_free_rcu);
}

void dhcp_snp_anti_attack_del_ipmac(struct dhcp_snp_entry *key)
{
	struct dhcp_snp_entry *entry;

	if (!key)
		return;
	spin_lock_bh(&hash_lock);
	entry = __dhcp_snp_lookup(key->mac, key->type);
	if (entry)
		__dhcp_snp_anti_attack_remove(entry);
	spin_unlock_bh(&hash_lock);
}

int dhcp_snp_anti_attack_release(const struct dhcp_snp_entry *key)
{
	struct dhcp_snp_entry *entry;
	int removed = 0;

	if (!key || key->ip == 0)
		return 0;
	spin_lock_bh(&hash_lock);
	entry = __dhcp_snp_lookup(key->mac, DHCP_SNP_TYPE_DYNAMIC);
	if (entry && entry->ifindex == key->ifindex && entry->ip == key->ip) {
		__dhcp_snp_anti_attack_remove(entry);
		removed = 1;
	}
	spin_unlock_bh(&hash_lock);
	return removed;
}

void dhcp_snp_anti_attack_del_all(u16 type)
{
	struct dhcp_snp_entry *entry, *next;
	int i;

	spin_lock_bh(&hash_lock);
	for (i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		list_for_each_entry_safe(entry, next, &dhcp_snp_hash[i], list) {
			if (dhcp_snp_type_match(entry, type))
				__dhcp_snp_anti_attack_remove(entry);
		}
	}
	spin_unlock_bh(&hash_lock);
}
