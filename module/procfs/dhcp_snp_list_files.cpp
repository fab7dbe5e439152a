// The listing files: trusted servers, secure interfaces, static bindings and
// learned servers.
//
// The first three are made afresh by every read and read from the file
// position on, as simple_read_from_buffer reads a text held whole: a reader
// whose buffer is smaller than the text gets the part at its position and
// the next read goes on from there, so small reads, one after the other,
// give what one large read gives (while the list stays the same). The
// learned servers are a sequence file, whose length no buffer limits.
#include "procfs/dhcp_snp_list_files.h"

#include <cstring>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_entry.h"
#include "inspect/dhcp_snp_server.h"
#include "procfs/dhcp_snp_static_files.h"
#include "trust/dhcp_snp_trust.h"
#include "trust/dhcp_snp_trust_files.h"

#define DHCP_SNP_LIST_TRUST 0
#define DHCP_SNP_LIST_SERCURE 1
#define DHCP_SNP_LIST_STATIC 2

struct list_head static_ipmac_head;
spinlock_t static_ipmac_lock;

// static_ipmac_head belongs to one read at a time, from taking the copies to
// freeing the last one. The read may sleep in between (user copies,
// kmalloc(GFP_KERNEL)), so a second reader sleeps on the mutex until the
// first is done rather than spinning.
DEFINE_MUTEX(dhcp_snp_static_list_mutex);

// Free what is left of the copies and hand the list to the next reader.
static void dhcp_snp_static_list_release(void)
{
	struct dhcp_snp_entry *e, *tmp;

	lockdep_assert_held(&dhcp_snp_static_list_mutex);
	spin_lock_bh(&static_ipmac_lock);
	list_for_each_entry_safe(e, tmp, &static_ipmac_head, list) {
		list_del(&e->list);
		kfree(e);
	}
	spin_unlock_bh(&static_ipmac_lock);
	mutex_unlock(&dhcp_snp_static_list_mutex);
}

// The caller has reserved static_ipmac_head. Copies of every binding that is
// not dynamic go to its front; a copy that cannot be allocated is left out.
struct list_head *dhcp_snp_get_static_ipmac_list(int *count)
{
	struct dhcp_snp_entry *e, *copy;
	int i;

	lockdep_assert_held(&dhcp_snp_static_list_mutex);
	*count = 0;
	// One bucket per hold of hash_lock: writers wait for one bucket at most.
	for (i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		spin_lock_bh(&hash_lock);
		list_for_each_entry(e, &dhcp_snp_hash[i], list) {
			if (e->type == DHCP_SNP_TYPE_DYNAMIC)
				continue;
			copy = static_cast<struct dhcp_snp_entry *>(
			    kmalloc(sizeof(struct dhcp_snp_entry), GFP_ATOMIC));
			if (!copy)
				continue;
			std::memset(copy, 0, sizeof(*copy));
			std::memcpy(copy, e, sizeof(*copy));
			list_add(&copy->list, &static_ipmac_head);
			(*count)++;
		}
		spin_unlock_bh(&hash_lock);
	}
	return &static_ipmac_head;
}

// Append line to text (len bytes so far); the text buffer always has room
// for one more line of at most DHCP_SNP_LIST_LINE - 1 characters.
static size_t dhcp_snp_append(char *text, size_t len, const char *line)
{
	size_t n = std::strlen(line);

	std::memcpy(text + len, line, n + 1);
	return len + n;
}

// One row of the trust or of the secure listing.
static void dhcp_snp_list_row(char *line, size_t size, const struct dhcp_snp_trust_entry *t)
{
	kernel::snprintf(line, size, "%.16s\tidx:%d\tbr:%.16s\t%pM\n", t->name, t->ifindex,
	                 t->br_name, t->server_mac);
}

static void dhcp_snp_list_row(char *line, size_t size, const struct dhcp_snp_sercure_entry *s)
{
	kernel::snprintf(line, size, "dev:%.16s, idx:%d, br_name:%.16s\n", s->name, s->ifindex,
	                 s->br_name);
}

// Format rows of the trust or secure table, from *idx on, at most max of them
// and never beyond the count that the table has under this hold, and not
// beyond rows. Returns the text length; *done when nothing is left.
template <typename Table>
static size_t dhcp_snp_fill_table(const dhcp_snp_published<Table> &p, char *text, int max, s32 rows,
                                  s32 *idx, int *done)
{
	char line[DHCP_SNP_LIST_LINE];
	size_t len = 0;
	s32 limit;
	int i;

	spin_lock_bh(&p.lock);
	limit = p.tab ? p.tab->count : 0;
	if (limit > rows)
		limit = rows;
	for (i = 0; i < max && *idx < limit; i++, (*idx)++) {
		std::memset(line, 0, sizeof(line));
		dhcp_snp_list_row(line, sizeof(line), &p.tab->entries[*idx]);
		len = dhcp_snp_append(text, len, line);
	}
	spin_unlock_bh(&p.lock);
	*done = *idx >= limit;
	return len;
}

// Format and free up to max of the static-binding copies.
static size_t dhcp_snp_fill_static(char *text, int max, int *done)
{
	char line[DHCP_SNP_LIST_LINE];
	struct dhcp_snp_entry *e;
	size_t len = 0;
	int i;

	spin_lock_bh(&static_ipmac_lock);
	for (i = 0; i < max && !list_empty(&static_ipmac_head); i++) {
		e = list_first_entry(&static_ipmac_head, struct dhcp_snp_entry, list);
		list_del(&e->list);
		std::memset(line, 0, sizeof(line));
		kernel::snprintf(line, sizeof(line), "%pM     %pI4\n", e->mac, &e->ip);
		len = dhcp_snp_append(text, len, line);
		kfree(e);
	}
	*done = list_empty(&static_ipmac_head);
	spin_unlock_bh(&static_ipmac_lock);
	return len;
}

// Fill after fill, each under the source's lock, each copied to the reader
// once the lock is released: of the whole text, the bytes from *ppos on, at
// most count of them. Fills that end before the position are formatted and
// passed over; the walk stops once the reader's buffer is full.
static ssize_t dhcp_snp_list_fill_all(int type, char __user *buf, size_t count, loff_t *ppos,
                                      s32 rows)
{
	size_t size, len, written = 0;
	loff_t start = 0; // where the fill at hand begins in the whole text
	loff_t at;
	ssize_t n;
	s32 idx = 0;
	int per_fill, done = 0;
	char *text;

	size = static_cast<size_t>(rows) * DHCP_SNP_LIST_LINE;
	if (size > DHCP_SNP_LIST_BUF_MAX)
		size = DHCP_SNP_LIST_BUF_MAX;
	text = static_cast<char *>(kmalloc(size, GFP_KERNEL));
	if (!text)
		return -ENOMEM;
	per_fill = static_cast<int>(size / DHCP_SNP_LIST_LINE);

	while (!done && written < count) {
		std::memset(text, 0, size);
		if (type == DHCP_SNP_LIST_STATIC)
			len = dhcp_snp_fill_static(text, per_fill, &done);
		else if (type == DHCP_SNP_LIST_TRUST)
			len = dhcp_snp_fill_table(dhcp_snp_trust_slot, text, per_fill, rows, &idx,
			                          &done);
		else
			len = dhcp_snp_fill_table(dhcp_snp_sercure_slot, text, per_fill, rows, &idx,
			                          &done);
		if (*ppos < start + static_cast<loff_t>(len)) {
			at = *ppos - start;
			n = simple_read_from_buffer(buf + written, count - written, &at, text, len);
			if (n < 0) {
				kfree(text);
				return n;
			}
			written += static_cast<size_t>(n);
			*ppos = start + at;
		}
		start += static_cast<loff_t>(len);
	}
	kfree(text);
	return static_cast<ssize_t>(written);
}

ssize_t dhcp_snp_list_read(int type, char __user *buf, size_t count, loff_t *ppos)
{
	ssize_t ret;
	int rows = 0;

	if (type == DHCP_SNP_LIST_TRUST || type == DHCP_SNP_LIST_SERCURE) {
		rows = type == DHCP_SNP_LIST_TRUST
		           ? dhcp_snp_published_count(dhcp_snp_trust_slot)
		           : dhcp_snp_published_count(dhcp_snp_sercure_slot);
		if (rows <= 0)
			return 0;
		return dhcp_snp_list_fill_all(type, buf, count, ppos, rows);
	}
	if (type != DHCP_SNP_LIST_STATIC)
		return 0;

	mutex_lock(&dhcp_snp_static_list_mutex);
	dhcp_snp_get_static_ipmac_list(&rows);
	ret = rows > 0 ? dhcp_snp_list_fill_all(type, buf, count, ppos, rows) : 0;
	// Copies that a failed or short read left behind are freed here.
	dhcp_snp_static_list_release();
	return ret;
}

ssize_t dhcp_snp_trust_intf_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	(void)file;
	return dhcp_snp_list_read(DHCP_SNP_LIST_TRUST, buf, count, ppos);
}

ssize_t dhcp_snp_sercure_intf_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	(void)file;
	return dhcp_snp_list_read(DHCP_SNP_LIST_SERCURE, buf, count, ppos);
}

ssize_t dhcp_snp_static_ipmac_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	(void)file;
	return dhcp_snp_list_read(DHCP_SNP_LIST_STATIC, buf, count, ppos);
}

// The learned servers, one line a record in list order: the position counts
// records. A pass holds server_list_lock from start to stop, so no record it
// shows can be freed under it; the lines go to the reader after stop.
void *dhcp_snp_server_seq_start(struct seq_file *m, loff_t *pos)
{
	struct dhcp_snp_server_node *s;
	loff_t p = *pos;

	(void)m;
	spin_lock_bh(&server_list_lock);
	list_for_each_entry(s, &dhcp_snp_server, list) {
		if (p-- == 0)
			return s;
	}
	return nullptr;
}

void *dhcp_snp_server_seq_next(struct seq_file *m, void *v, loff_t *pos)
{
	struct dhcp_snp_server_node *s = static_cast<struct dhcp_snp_server_node *>(v);

	(void)m;
	(*pos)++;
	if (s->list.next == &dhcp_snp_server)
		return nullptr;
	return list_entry(s->list.next, struct dhcp_snp_server_node, list);
}

int dhcp_snp_server_seq_show(struct seq_file *m, void *v)
{
	const struct dhcp_snp_server_node *s = static_cast<const struct dhcp_snp_server_node *>(v);
	// %pI4 reads the address byte by byte: the packed field needs no alignment.
	const u8 *server_ip =
	    reinterpret_cast<const u8 *>(&s->rec) + offsetof(struct dhcp_snp_server_rec, server_ip);

	seq_printf(m, "%pM, %pI4, %.16s, %.7s\n", s->rec.mac, server_ip, s->rec.mask_str,
	           s->rec.vlan);
	return 0;
}

void dhcp_snp_server_seq_stop(struct seq_file *m, void *v)
{
	(void)m;
	(void)v;
	spin_unlock_bh(&server_list_lock);
}

const struct seq_operations dhcp_snp_server_seq_ops = {
    .start = dhcp_snp_server_seq_start,
    .stop = dhcp_snp_server_seq_stop,
    .next = dhcp_snp_server_seq_next,
    .show = dhcp_snp_server_seq_show,
};

int dhcp_snp_server_open(struct inode *inode, struct file *file)
{
	(void)inode;
	return seq_open(file, &dhcp_snp_server_seq_ops);
}

const struct proc_ops dhcp_snp_proc_fops_trust_intf = {
    .proc_read = dhcp_snp_trust_intf_read,
    .proc_write = dhcp_snp_trust_intf_write,
};

const struct proc_ops dhcp_snp_proc_fops_sercure_intf = {
    .proc_read = dhcp_snp_sercure_intf_read,
    .proc_write = dhcp_snp_sercure_intf_write,
};

const struct proc_ops dhcp_snp_proc_fops_static_ipmac = {
    .proc_read = dhcp_snp_static_ipmac_read,
    .proc_write = dhcp_snp_static_ipmac_write,
};

const struct proc_ops dhcp_snp_proc_fops_server = {
    .proc_open = dhcp_snp_server_open,
    .proc_read = seq_read,
    .proc_lseek = seq_lseek,
    .proc_release = seq_release,
};
