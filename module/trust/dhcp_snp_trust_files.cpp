// Write handlers of dhcp_snp_trust_intf (bridge and server MAC pairs) and
// dhcp_snp_sercure_intf (bridge names). Each write builds a whole new table
// without a lock and publishes it in one pointer exchange, unless a device
// update of the table came after its look-ups of the ports: then it builds
// the table again, so that it never undoes that update.
//
// A write covers every port of every bridge it names, or fails: the new table
// has room for as many entries as a table may hold, and a write that would
// need more fails with -ENOSPC and leaves the current table in place, so that
// no port of a named bridge is silently left without its entries.
#include <cstring>

#include "intf/dhcp_snp_intf.h"
#include "procfs/dhcp_snp_write_parse.h"
#include "trust/dhcp_snp_trust.h"
#include "trust/dhcp_snp_trust_files.h"

#define DHCP_SNP_TOKEN_DELIM " "

// Copy the written text into *kbuf and allocate a zeroed table with room for
// max entries of entry_size bytes. The table with *ret = count, or null with
// *ret a negative errno and nothing allocated.
static void *dhcp_snp_trust_write_start(const char __user *buf, size_t count, size_t entry_size,
                                        int max, char **kbuf, ssize_t *ret)
{
	size_t size = sizeof(s32) + static_cast<size_t>(max) * entry_size;
	void *table;

	*ret = dhcp_snp_copy_write(buf, count, kbuf);
	if (*ret != static_cast<ssize_t>(count))
		return nullptr;
	table = kzalloc(size, GFP_KERNEL);
	if (!table) {
		kfree(*kbuf);
		*kbuf = nullptr;
		*ret = -ENOMEM;
	}
	return table;
}

// A write of either file: the table that build makes of the text, published
// unless a device update of the table came after build looked its ports up,
// else built again. A table that could not take every port (-ENOSPC) is
// dropped and the current one stays. The write's result.
template <typename Table>
static ssize_t dhcp_snp_table_write(const char __user *buf, size_t count,
                                    ssize_t (*build)(const char __user *, size_t, Table **),
                                    u32 (*moves_now)(void), int (*publish)(Table *, u32, Table **))
{
	Table *t, *old;
	ssize_t ret;
	u32 seen;

	for (;;) {
		seen = moves_now();
		ret = build(buf, count, &t);
		if (!t)
			return ret;
		if (ret == -ENOSPC) {
			kfree(t);
			return ret;
		}
		if (publish(t, seen, &old) == 0)
			break;
		kfree(t); // a device update came after the look-ups: look again
	}
	kfree(old);
	return ret;
}

// The port fields that entries of both tables begin with, from a member copy.
static void dhcp_snp_copy_port(const struct dhcp_snp_intf *intf, char *name, char *br_name,
                               s32 *ifindex)
{
	std::memcpy(name, intf->name, IFNAMSIZ);
	std::memcpy(br_name, intf->br_name, IFNAMSIZ);
	*ifindex = intf->ifindex;
}

// Entries for every member of one bridge with the server MAC, from entry *i
// on; -ENOSPC when the table has no room left for one of them. The members
// are freed.
static int dhcp_snp_trust_add_members(struct dhcp_snp_trust_table *t, int *i,
                                      struct list_head *members, const u8 *mac)
{
	struct dhcp_snp_intf_node *node;

	list_for_each_entry(node, members, list) {
		struct dhcp_snp_trust_entry *e;

		if (*i >= DHCP_SNP_TRUST_MAX) {
			dhcp_snp_free_dev_list(members);
			return -ENOSPC;
		}
		e = &t->entries[(*i)++];
		dhcp_snp_copy_port(&node->intf, e->name, e->br_name, &e->ifindex);
		std::memcpy(e->server_mac, mac, ETH_ALEN);
	}
	dhcp_snp_free_dev_list(members);
	return 0;
}

// The table that a write to dhcp_snp_trust_intf asks for, in *out (null when
// none could be made); the write's result.
static ssize_t dhcp_snp_trust_build(const char __user *buf, size_t count,
                                    struct dhcp_snp_trust_table **out)
{
	struct dhcp_snp_trust_table *t;
	struct list_head members;
	char *kbuf = nullptr, *cursor, *tok, *mac_tok;
	u8 mac[ETH_ALEN];
	ssize_t ret;
	int i = 0;

	t = static_cast<struct dhcp_snp_trust_table *>(dhcp_snp_trust_write_start(
	    buf, count, sizeof(struct dhcp_snp_trust_entry), DHCP_SNP_TRUST_MAX, &kbuf, &ret));
	*out = t;
	if (!t)
		return ret;

	cursor = kbuf;
	while ((tok = dhcp_snp_strsep_data(&cursor, DHCP_SNP_TOKEN_DELIM)) != nullptr) {
		// A token that names no known device is dropped; the next token is
		// taken as a bridge name again.
		if (!dhcp_snp_find_dev_by_br_name(tok, &members))
			continue;
		mac_tok = dhcp_snp_strsep_data(&cursor, DHCP_SNP_TOKEN_DELIM);
		if (!mac_tok || !dhcp_snp_mac_check(mac_tok)) {
			dhcp_snp_free_dev_list(&members);
			ret = -EINVAL; // what was gathered before stays
			break;
		}
		dhcp_snp_mac_convert(mac_tok, mac);
		if (dhcp_snp_trust_add_members(t, &i, &members, mac) != 0) {
			ret = -ENOSPC;
			break;
		}
	}
	t->count = i;
	kfree(kbuf);
	return ret;
}

ssize_t dhcp_snp_trust_intf_write(struct file *file, const char __user *buf, size_t count,
                                  loff_t *ppos)
{
	(void)file;
	(void)ppos;
	return dhcp_snp_table_write(buf, count, dhcp_snp_trust_build, dhcp_snp_trust_moves_now,
	                            dhcp_snp_trust_publish_unmoved);
}

// Entries for every wireless member of one bridge, from entry *i on;
// -ENOSPC when the table has no room left for one of them. The members are
// freed.
static int dhcp_snp_sercure_add_members(struct dhcp_snp_sercure_table *t, int *i,
                                        struct list_head *members)
{
	struct dhcp_snp_intf_node *node;

	list_for_each_entry(node, members, list) {
		struct dhcp_snp_sercure_entry *e;

		// Only the wireless ports of the bridge are secure interfaces.
		if (!node->intf.is_wireless)
			continue;
		if (*i >= DHCP_SNP_SERCURE_MAX) {
			dhcp_snp_free_dev_list(members);
			return -ENOSPC;
		}
		e = &t->entries[(*i)++];
		dhcp_snp_copy_port(&node->intf, e->name, e->br_name, &e->ifindex);
	}
	dhcp_snp_free_dev_list(members);
	return 0;
}

// The table that a write to dhcp_snp_sercure_intf asks for, in *out (null
// when none could be made); the write's result.
static ssize_t dhcp_snp_sercure_build(const char __user *buf, size_t count,
                                      struct dhcp_snp_sercure_table **out)
{
	struct dhcp_snp_sercure_table *t;
	struct list_head members;
	char *kbuf = nullptr, *cursor, *tok;
	ssize_t ret;
	int i = 0;

	t = static_cast<struct dhcp_snp_sercure_table *>(dhcp_snp_trust_write_start(
	    buf, count, sizeof(struct dhcp_snp_sercure_entry), DHCP_SNP_SERCURE_MAX, &kbuf, &ret));
	*out = t;
	if (!t)
		return ret;

	cursor = kbuf;
	while ((tok = dhcp_snp_strsep_data(&cursor, DHCP_SNP_TOKEN_DELIM)) != nullptr) {
		if (!dhcp_snp_find_dev_by_br_name(tok, &members))
			continue;
		if (dhcp_snp_sercure_add_members(t, &i, &members) != 0) {
			ret = -ENOSPC;
			break;
		}
	}
	t->count = i;
	kfree(kbuf);
	return ret;
}

ssize_t dhcp_snp_sercure_intf_write(struct file *file, const char __user *buf, size_t count,
                                    loff_t *ppos)
{
	(void)file;
	(void)ppos;
	return dhcp_snp_table_write(buf, count, dhcp_snp_sercure_build, dhcp_snp_sercure_moves_now,
	                            dhcp_snp_sercure_publish_unmoved);
}
