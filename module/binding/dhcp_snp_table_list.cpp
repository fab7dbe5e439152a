// The dhcp_snp_table listing: a sequence file whose position counts bindings
// in walk order (bucket 0 to 15, each in list order). A pass holds hash_lock
// for one bucket at a time, so the bindings it points to stay put while it
// shows them, and writers (a learning frame among them) wait for at most one
// bucket's lines: the walk lets go of the lock and takes it again each time
// it moves on to the next bucket. Each open file keeps its own cursor (the
// bucket its walk is on) with its sequence file: while one reader's walk
// has let go of the lock between two buckets, another reader's walk may
// run, and it must not move the first one's place.
#include "binding/dhcp_snp_table_list.h"

#include "binding/dhcp_snp_binding.h"
#include "netlink/dhcp_snp_netlink.h"

const struct seq_operations dhcp_snp_seq_ops = {
    .start = dhcp_snp_seq_start,
    .stop = dhcp_snp_seq_stop,
    .next = dhcp_snp_seq_next,
    .show = dhcp_snp_seq_show,
};

const struct proc_ops dhcp_snp_proc_fops_table = {
    .proc_open = dhcp_snp_table_open,
    .proc_read = seq_read,
    .proc_lseek = seq_lseek,
    .proc_release = seq_release_private,
};

int dhcp_snp_table_open(struct inode *inode, struct file *file)
{
	(void)inode;
	return seq_open_private(file, &dhcp_snp_seq_ops, sizeof(struct dhcp_snp_seq_cursor));
}

static inline struct dhcp_snp_seq_cursor *dhcp_snp_seq_cursor_of(struct seq_file *m)
{
	return static_cast<struct dhcp_snp_seq_cursor *>(m->priv);
}

static inline struct dhcp_snp_entry *dhcp_snp_seq_first(int bucket)
{
	return list_first_entry(&dhcp_snp_hash[bucket], struct dhcp_snp_entry, list);
}

void *dhcp_snp_seq_advance(struct dhcp_snp_seq_cursor *cur, struct list_head *link)
{
	int i;

	if (link != &dhcp_snp_hash[cur->bucket])
		return list_entry(link, struct dhcp_snp_entry, list);
	// The end of a bucket: nothing of it is held any more.
	spin_unlock_bh(&hash_lock);
	spin_lock_bh(&hash_lock);
	for (i = cur->bucket + 1; i < DHCP_SNP_HASH_SIZE; i++) {
		if (!list_empty(&dhcp_snp_hash[i])) {
			cur->bucket = i;
			return dhcp_snp_seq_first(i);
		}
	}
	cur->bucket = 0;
	return nullptr;
}

void *dhcp_snp_seq_start(struct seq_file *m, loff_t *pos)
{
	struct dhcp_snp_seq_cursor *c = dhcp_snp_seq_cursor_of(m);
	struct dhcp_snp_entry *cur;
	loff_t p;
	int i;

	spin_lock_bh(&hash_lock);
	for (i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		if (!list_empty(&dhcp_snp_hash[i]))
			break;
	}
	if (i == DHCP_SNP_HASH_SIZE)
		return nullptr;
	c->bucket = i;

	cur = dhcp_snp_seq_first(i);
	for (p = *pos; p > 0; p--) {
		cur = static_cast<struct dhcp_snp_entry *>(dhcp_snp_seq_advance(c, cur->list.next));
		if (!cur)
			return nullptr;
	}
	if (*pos == 0)
		seq_printf(m, "%-20s%-20s%-16s%-15s%-30s%-21s%-30s%-20s\n", "mac", "ip",
		           "bridge_name", "renew_time", "host_name", "uid", "vender_id", "status");
	return cur;
}

void *dhcp_snp_seq_next(struct seq_file *m, void *v, loff_t *pos)
{
	struct dhcp_snp_entry *cur = static_cast<struct dhcp_snp_entry *>(v);

	(*pos)++;
	return dhcp_snp_seq_advance(dhcp_snp_seq_cursor_of(m), cur->list.next);
}

int dhcp_snp_seq_show(struct seq_file *m, void *v)
{
	const struct dhcp_snp_entry *entry = static_cast<const struct dhcp_snp_entry *>(v);
	u32 now = jiffies;
	long renew = static_cast<long>(dhcp_snp_renew_secs(entry->expires, now));

	seq_printf(m, "%-20pM%-20pI4%-16s%-15ld%-30s%-21s%-30s", entry->mac, &entry->ip,
	           entry->bridge_name, renew, entry->host_name, entry->uid, entry->vender_id);
	seq_printf(m, "%s", entry->type == DHCP_SNP_TYPE_DYNAMIC ? "dynamic\n" : "static\n");
	return 0;
}

void dhcp_snp_seq_stop(struct seq_file *m, void *v)
{
	(void)m;
	(void)v;
	spin_unlock_bh(&hash_lock);
}
