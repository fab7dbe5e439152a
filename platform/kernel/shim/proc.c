// SPDX-License-Identifier: GPL-2.0
/*
 * The module's proc files: each entry gets proc_ops whose calls run the
 * module's file operations; sequence files use the kernel's seq_file.
 *
 * The kernel warns about a proc name registered twice or removed when it
 * does not exist, and a kernel run with panic_on_warn stops there. The
 * module removes every name of its tree whatever start-up reached, so the
 * shim keeps the entries it made and removes only those, and refuses a
 * directory name the proc root already has (a second copy of the module).
 */
#include <linux/fs.h>
#include <linux/list.h>
#include <linux/mutex.h>
#include <linux/namei.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/slab.h>

#include "shim.h"

struct kshim_pde {
	struct list_head link;         /* on kshim_pdes */
	struct proc_dir_entry *pde;    /* the kernel's entry */
	struct proc_dir_entry *parent; /* its parent, NULL for the root */
	struct proc_ops ops;           /* its operations */
	void *cookie;                  /* the module's file operations */
	bool seq;                      /* a sequence file */
	char name[NAME_MAX + 1];       /* its name */
};

static LIST_HEAD(kshim_pdes);
static DEFINE_MUTEX(kshim_pdes_lock);

static struct kshim_pde *kshim_pde_find(const char *name, void *parent)
{
	struct kshim_pde *e;

	list_for_each_entry(e, &kshim_pdes, link)
		if (e->parent == parent && !strcmp(e->name, name))
			return e;
	return NULL;
}

/* A name already under the proc root, made by anyone. */
static bool kshim_proc_root_has(const char *name)
{
	char *path = kasprintf(GFP_KERNEL, "/proc/%s", name);
	struct path p;
	bool found;

	if (!path)
		return true;
	found = !kern_path(path, 0, &p);
	if (found)
		path_put(&p);
	kfree(path);
	return found;
}

/*
 * A record for a new entry called name under parent, or NULL when the name
 * is taken (by one of ours, or under the proc root by anyone) or there is no
 * memory. Called with kshim_pdes_lock held.
 */
static struct kshim_pde *kshim_pde_new(const char *name, void *parent)
{
	struct kshim_pde *e;

	if (strlen(name) > NAME_MAX || kshim_pde_find(name, parent) ||
	    (!parent && kshim_proc_root_has(name)))
		return NULL;
	e = kshim_kmalloc(sizeof(*e), KSHIM_GFP_SLEEP | KSHIM_GFP_ZERO);
	if (!e)
		return NULL;
	strscpy(e->name, name, sizeof(e->name));
	e->parent = parent;
	return e;
}

/* Keep e once the kernel has made its entry; else free it. */
static void *kshim_pde_commit(struct kshim_pde *e)
{
	if (!e->pde) {
		kshim_kfree(e);
		return NULL;
	}
	list_add(&e->link, &kshim_pdes);
	return e->pde;
}

/*
 * What the kernel's seq_file->private holds for a sequence file: the
 * module's view of the open file, then the opener's own private data (a
 * walk's cursor), zeroed at open and freed with the rest at release.
 */
struct kshim_seq_private {
	void *view;
	long long data[]; /* aligned for any scalar the opener keeps */
};

static void *kshim_seq_view(struct seq_file *m)
{
	return ((struct kshim_seq_private *)m->private)->view;
}

static void *kshim_file_view(struct file *file)
{
	struct kshim_pde *e = pde_data(file_inode(file));

	if (e->seq)
		return kshim_seq_view(file->private_data);
	return file->private_data;
}

static int kshim_proc_open(struct inode *inode, struct file *file)
{
	struct kshim_pde *e = pde_data(inode);
	void *view;
	int err;

	file->private_data = NULL;
	view = dhcp_snp_kb_file_open(e->cookie, inode, file, &err);
	if (!view)
		return err;
	if (!e->seq)
		file->private_data = view;
	return 0;
}

static ssize_t kshim_proc_read(struct file *file, char __user *buf, size_t n, loff_t *ppos)
{
	return dhcp_snp_kb_file_read(kshim_file_view(file), (char __force *)buf, n, ppos);
}

static ssize_t kshim_proc_write(struct file *file, const char __user *buf, size_t n, loff_t *ppos)
{
	return dhcp_snp_kb_file_write(kshim_file_view(file), (const char __force *)buf, n, ppos);
}

static loff_t kshim_proc_lseek(struct file *file, loff_t offset, int whence)
{
	return dhcp_snp_kb_file_lseek(kshim_file_view(file), offset, whence);
}

static int kshim_proc_release(struct inode *inode, struct file *file)
{
	return dhcp_snp_kb_file_release(kshim_file_view(file));
}

/* The kernel's entry for e: a directory, or a file with e's operations. */
static struct proc_dir_entry *kshim_pde_make(struct kshim_pde *e, unsigned short mode,
                                             unsigned int ops_mask, bool dir)
{
	if (dir)
		return proc_mkdir(e->name, e->parent);
	/* Every open gets the module's view, released on close. */
	e->ops.proc_open = kshim_proc_open;
	e->ops.proc_release = kshim_proc_release;
	if (ops_mask & KSHIM_PROC_READ)
		e->ops.proc_read = kshim_proc_read;
	if (ops_mask & KSHIM_PROC_WRITE)
		e->ops.proc_write = kshim_proc_write;
	if (ops_mask & KSHIM_PROC_LSEEK)
		e->ops.proc_lseek = kshim_proc_lseek;
	return proc_create_data(e->name, mode, e->parent, &e->ops, e);
}

static void *kshim_proc_add(const char *name, unsigned short mode, void *parent, void *cookie,
                            unsigned int ops_mask, int seq, bool dir)
{
	struct kshim_pde *e;
	void *pde = NULL;

	if (kshim_fault(KSHIM_FAULT_PROC))
		return NULL;
	mutex_lock(&kshim_pdes_lock);
	e = kshim_pde_new(name, parent);
	if (e) {
		e->cookie = cookie;
		e->seq = seq;
		e->pde = kshim_pde_make(e, mode, ops_mask, dir);
		pde = kshim_pde_commit(e);
	}
	mutex_unlock(&kshim_pdes_lock);
	return pde;
}

void *kshim_proc_mkdir(const char *name, void *parent)
{
	return kshim_proc_add(name, 0, parent, NULL, 0, 0, true);
}

void *kshim_proc_create(const char *name, unsigned short mode, void *parent, void *cookie,
                        unsigned int ops_mask, int seq)
{
	return kshim_proc_add(name, mode, parent, cookie, ops_mask, seq, false);
}

void kshim_proc_remove(const char *name, void *parent)
{
	struct kshim_pde *e;

	mutex_lock(&kshim_pdes_lock);
	e = kshim_pde_find(name, parent);
	if (e)
		list_del(&e->link);
	mutex_unlock(&kshim_pdes_lock);
	if (!e)
		return;
	/* Waits for calls in progress and closes files still open. */
	proc_remove(e->pde);
	kshim_kfree(e);
}

static void *kshim_seq_start(struct seq_file *m, loff_t *pos)
{
	return dhcp_snp_kb_seq_start(kshim_seq_view(m), m, pos);
}

static void *kshim_seq_next(struct seq_file *m, void *v, loff_t *pos)
{
	return dhcp_snp_kb_seq_next(kshim_seq_view(m), v, pos);
}

static void kshim_seq_stop(struct seq_file *m, void *v)
{
	dhcp_snp_kb_seq_stop(kshim_seq_view(m), v);
}

static int kshim_seq_show(struct seq_file *m, void *v)
{
	return dhcp_snp_kb_seq_show(kshim_seq_view(m), v);
}

static const struct seq_operations kshim_seq_ops = {
    .start = kshim_seq_start,
    .next = kshim_seq_next,
    .stop = kshim_seq_stop,
    .show = kshim_seq_show,
};

int kshim_seq_open(void *kfile, void *view, int psize, void **priv)
{
	struct kshim_seq_private *p;

	p = __seq_open_private(kfile, &kshim_seq_ops, sizeof(*p) + psize);
	if (!p)
		return -ENOMEM;
	p->view = view;
	*priv = psize ? p->data : NULL;
	return 0;
}

long kshim_seq_read(void *kfile, char *ubuf, unsigned long size, long long *ppos)
{
	return seq_read(kfile, (char __user __force *)ubuf, size, ppos);
}

long long kshim_seq_lseek(void *kfile, long long offset, int whence)
{
	return seq_lseek(kfile, offset, whence);
}

int kshim_seq_release(void *kinode, void *kfile)
{
	return seq_release_private(kinode, kfile);
}

int kshim_seq_vprintf(void *kseq, const char *fmt, va_list args)
{
	seq_vprintf(kseq, fmt, args);
	return seq_has_overflowed(kseq) ? -1 : 0;
}
