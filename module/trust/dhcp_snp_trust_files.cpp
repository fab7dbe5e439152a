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

// The server MAC that follows a bridge name in a write of
// dhcp_snp_trust_intf, into the entry that every member of the bridge
// copies; -EINVAL when it is missing or is no MAC.
static int dhcp_snp_entry_value(char **cursor, struct dhcp_snp_trust_entry *proto)
{
	char *mac_tok = dhcp_snp_strsep_data(cursor, DHCP_SNP_TOKEN_DELIM);

	if (!mac_tok || !dhcp_snp_mac_check(mac_tok))
		return -EINVAL;
	dhcp_snp_mac_convert(mac_tok, proto->server_mac);
	return 0;
}

// A write of dhcp_snp_sercure_intf names bridges alone.
static int dhcp_snp_entry_value(char **cursor, struct dhcp_snp_sercure_entry *proto)
{
	(void)cursor;
	(void)proto;
	return 0;
}

// Every port of a bridge has its trusted servers; only the wireless ports of
// the bridge are secure interfaces.
static bool dhcp_snp_entry_takes(const struct dhcp_snp_trust_entry *proto,
                                 const struct dhcp_snp_intf *intf)
{
	(void)proto;
	(void)intf;
	return true;
}

static bool dhcp_snp_entry_takes(const struct dhcp_snp_sercure_entry *proto,
                                 const struct dhcp_snp_intf *intf)
{
	(void)proto;
	return intf->is_wireless;
}

// Entries like proto for every member of one bridge that the table takes,
// from entry *i on, each with the member's port fields; -ENOSPC when the
// table (max entries) has no room left for one of them. The members are
// freed.
template <typename Entry>
static int dhcp_snp_add_members(Entry *entries, s32 max, int *i, struct list_head *members,
                                const Entry *proto)
{
	struct dhcp_snp_intf_node *node;

	list_for_each_entry(node, members, list) {
		Entry *e;

		if (!dhcp_snp_entry_takes(proto, &node->intf))
			continue;
		if (*i >= max) {
			dhcp_snp_free_dev_list(members);
			return -ENOSPC;
		}
		e = &entries[(*i)++];
		*e = *proto;
		// The fields that entries begin with, as the member has them.
		std::memcpy(e->name, node->intf.name, IFNAMSIZ);
		std::memcpy(e->br_name, node->intf.br_name, IFNAMSIZ);
		e->ifindex = node->intf.ifindex;
	}
	dhcp_snp_free_dev_list(members);
	return 0;
}

// The entries that the written text (cursor) asks for, from entry 0 on, in
// *n; 0, or -EINVAL or -ENOSPC with the entries gathered before.
template <typename Entry>
static int dhcp_snp_add_written(Entry *entries, s32 max, char *cursor, int *n)
{
	struct list_head members;
	Entry proto = {};
	char *tok;

	*n = 0;
	while ((tok = dhcp_snp_strsep_data(&cursor, DHCP_SNP_TOKEN_DELIM)) != nullptr) {
		// A token that names no known device is dropped; the next token is
		// taken as a bridge name again.
		if (!dhcp_snp_find_dev_by_br_name(tok, &members))
			continue;
		if (dhcp_snp_entry_value(&cursor, &proto) != 0) {
			dhcp_snp_free_dev_list(&members);
			return -EINVAL; // what was gathered before stays
		}
		if (dhcp_snp_add_members(entries, max, n, &members, &proto) != 0)
			return -ENOSPC;
	}
	return 0;
}

// The table that a write asks for, in *out (null when none could be made);
// the write's result.
template <typename Table>
static ssize_t dhcp_snp_table_build(const dhcp_snp_published<Table> &p, const char __user *buf,
                                    size_t count, Table **out)
{
	Table *t;
	char *kbuf = nullptr;
	ssize_t ret;
	int err, n;

	t = static_cast<Table *>(
	    dhcp_snp_trust_write_start(buf, count, sizeof(t->entries[0]), p.max, &kbuf, &ret));
	*out = t;
	if (!t)
		return ret;
	err = dhcp_snp_add_written(t->entries, p.max, kbuf, &n);
	if (err != 0)
		ret = err;
	t->count = n;
	kfree(kbuf);
	return ret;
}

// A write of either file: the table that it asks for, published unless a
// device update of the table came after the build looked its ports up, else
// built again. A table that could not take every port (-ENOSPC) is dropped
// and the current one stays. The write's result.
template <typename Table>
static ssize_t dhcp_snp_table_write(const dhcp_snp_published<Table> &p, const char __user *buf,
                                    size_t count)
{
	Table *t, *old;
	ssize_t ret;
	u32 seen;

	for (;;) {
		seen = dhcp_snp_moves_now(p);
		ret = dhcp_snp_table_build(p, buf, count, &t);
		if (!t)
			return ret;
		if (ret == -ENOSPC) {
			kfree(t);
			return ret;
		}
		if (dhcp_snp_publish_unmoved(p, t, &seen, &old) == 0)
			break;
		kfree(t); // a device update came after the look-ups: look again
	}
	kfree(old);
	return ret;
}

ssize_t dhcp_snp_trust_intf_write(struct file *file, const char __user *buf, size_t count,
                                  loff_t *ppos)
{
	(void)file;
	(void)ppos;
	return dhcp_snp_table_write(dhcp_snp_trust_slot, buf, count);
}

ssize_t dhcp_snp_sercure_intf_write(struct file *file, const char __user *buf, size_t count,
                                    loff_t *ppos)
{
	(void)file;
	(void)ppos;
	return dhcp_snp_table_write(dhcp_snp_sercure_slot, buf, count);
}
