// Write handlers of dhcp_snp_trust_intf (bridge and server MAC pairs) and
// dhcp_snp_sercure_intf (bridge names). Each write builds a whole new table
// without a lock and publishes it in one pointer exchange.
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
// max entries of entry_size bytes in *table. The count, or a negative errno
// with nothing allocated.
static ssize_t dhcp_snp_trust_write_start(const char __user *buf, size_t count, size_t entry_size,
                                          int max, char **kbuf, void **table)
{
	size_t size = sizeof(s32) + static_cast<size_t>(max) * entry_size;
	ssize_t ret;

	ret = dhcp_snp_copy_write(buf, count, kbuf);
	if (ret != static_cast<ssize_t>(count))
		return ret;
	*table = kzalloc(size, GFP_KERNEL);
	if (!*table) {
		kfree(*kbuf);
		*kbuf = nullptr;
		return -ENOMEM;
	}
	return ret;
}

// Entries for every member of one bridge with the server MAC, from entry *i
// on; -ENOSPC when the table has no room left for one of them.
static int dhcp_snp_trust_add_members(struct dhcp_snp_trust_table *t, int *i,
                                      struct list_head *members, const u8 *mac)
{
	struct dhcp_snp_intf_node *node;

	list_for_each_entry(node, members, list) {
		struct dhcp_snp_trust_entry *e;

		if (*i >= DHCP_SNP_TRUST_MAX)
			return -ENOSPC;
		e = &t->entries[(*i)++];
		std::memcpy(e->name, node->intf.name, IFNAMSIZ);
		std::memcpy(e->br_name, node->intf.br_name, IFNAMSIZ);
		e->ifindex = node->intf.ifindex;
		std::memcpy(e->server_mac, mac, ETH_ALEN);
	}
	return 0;
}

ssize_t dhcp_snp_trust_intf_write(struct file *file, const char __user *buf, size_t count,
                                  loff_t *ppos)
{
	struct dhcp_snp_trust_table *t;
	struct list_head members;
	char *kbuf = nullptr, *cursor, *tok, *mac_tok;
	u8 mac[ETH_ALEN];
	void *table = nullptr;
	ssize_t ret;
	int i = 0;

	(void)file;
	(void)ppos;
	ret = dhcp_snp_trust_write_start(buf, count, sizeof(struct dhcp_snp_trust_entry),
	                                 DHCP_SNP_TRUST_MAX, &kbuf, &table);
	if (ret != static_cast<ssize_t>(count))
		return ret;
	t = static_cast<struct dhcp_snp_trust_table *>(table);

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
		if (dhcp_snp_trust_add_members(t, &i, &members, mac) != 0)
			ret = -ENOSPC;
		dhcp_snp_free_dev_list(&members);
		if (ret == -ENOSPC)
			break;
	}

	if (ret == -ENOSPC) {
		kfree(t);
	} else {
		t->count = i;
		kfree(dhcp_snp_trust_publish(t));
	}
	kfree(kbuf);
	return ret;
}

// Entries for every wireless member of one bridge, from entry *i on;
// -ENOSPC when the table has no room left for one of them.
static int dhcp_snp_sercure_add_members(struct dhcp_snp_sercure_table *t, int *i,
                                        struct list_head *members)
{
	struct dhcp_snp_intf_node *node;

	list_for_each_entry(node, members, list) {
		struct dhcp_snp_sercure_entry *e;

		// Only the wireless ports of the bridge are secure interfaces.
		if (!node->intf.is_wireless)
			continue;
		if (*i >= DHCP_SNP_SERCURE_MAX)
			return -ENOSPC;
		e = &t->entries[(*i)++];
		std::memcpy(e->name, node->intf.name, IFNAMSIZ);
		std::memcpy(e->br_name, node->intf.br_name, IFNAMSIZ);
		e->ifindex = node->intf.ifindex;
	}
	return 0;
}

ssize_t dhcp_snp_sercure_intf_write(struct file *file, const char __user *buf, size_t count,
                                    loff_t *ppos)
{
	struct dhcp_snp_sercure_table *t;
	struct list_head members;
	char *kbuf = nullptr, *cursor, *tok;
	void *table = nullptr;
	ssize_t ret;
	int i = 0;

	(void)file;
	(void)ppos;
	ret = dhcp_snp_trust_write_start(buf, count, sizeof(struct dhcp_snp_sercure_entry),
	                                 DHCP_SNP_SERCURE_MAX, &kbuf, &table);
	if (ret != static_cast<ssize_t>(count))
		return ret;
	t = static_cast<struct dhcp_snp_sercure_table *>(table);

	cursor = kbuf;
	while ((tok = dhcp_snp_strsep_data(&cursor, DHCP_SNP_TOKEN_DELIM)) != nullptr) {
		if (!dhcp_snp_find_dev_by_br_name(tok, &members))
			continue;
		if (dhcp_snp_sercure_add_members(t, &i, &members) != 0)
			ret = -ENOSPC;
		dhcp_snp_free_dev_list(&members);
		if (ret == -ENOSPC)
			break;
	}

	if (ret == -ENOSPC) {
		kfree(t);
	} else {
		t->count = i;
		kfree(dhcp_snp_sercure_publish(t));
	}
	kfree(kbuf);
	return ret;
}
