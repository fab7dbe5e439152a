// The proc tree: the module's files become kernel proc entries whose
// proc_ops run the module's, slot for slot, on views of the kernel's file.
#include "procfs.h"

// Creates and removes the module's proc entries, and carries each file call from the shim to the
// module's own operations. The proc_ops table travels as the entry's cookie. Opening wraps it in a
// newly allocated file_view, whose pointer the later read, write, seek and release calls bring
// back, and release frees it. The module's operations get only the file and inode inside that
// view.
struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent)
{
	return static_cast<struct proc_dir_entry *>(kshim_proc_mkdir(name, parent));
}

struct proc_dir_entry *proc_create_data(const char *name, umode_t mode,
                                        struct proc_dir_entry *parent,
                                        const struct proc_ops *proc_ops, void *data)
{
	unsigned int mask = 0;

	(void)data; // the module gives none; the shim's entry carries proc_ops
	// The mask names the filled slots. Read, write and lseek callbacks below call theirs without a
	// null test, so they rely on being called only for a slot that is set.
	if (proc_ops->proc_open)
		mask |= KSHIM_PROC_OPEN;
	if (proc_ops->proc_read)
		mask |= KSHIM_PROC_READ;
	if (proc_ops->proc_write)
		mask |= KSHIM_PROC_WRITE;
	if (proc_ops->proc_lseek)
		mask |= KSHIM_PROC_LSEEK;
	if (proc_ops->proc_release)
		mask |= KSHIM_PROC_RELEASE;
	return static_cast<struct proc_dir_entry *>(
	    kshim_proc_create(name, mode, parent, const_cast<struct proc_ops *>(proc_ops), mask,
	                      proc_ops->proc_read == seq_read));
}

void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
	kshim_proc_remove(name, parent);
}

extern "C" void *dhcp_snp_kb_file_open(void *cookie, void *kinode, void *kfile, int *err)
{
	const struct proc_ops *ops = static_cast<const struct proc_ops *>(cookie);
	struct kbridge::file_view *v;

	// Zeroed, so sops, kseq and the sequence file stay null until seq_open and the first start
	// fill them.
	v = static_cast<struct kbridge::file_view *>(
	    kshim_kmalloc(sizeof(*v), KSHIM_GFP_SLEEP | KSHIM_GFP_ZERO));
	if (!v) {
		*err = -ENOMEM;
		return nullptr;
	}
	v->ops = ops;
	// Set before proc_open runs: seq_open goes from the file back to this view and needs kfile.
	v->kfile = kfile;
	v->kinode = kinode;
	v->file.f_inode = &v->inode;
	*err = ops->proc_open ? ops->proc_open(&v->inode, &v->file) : 0;
	// After a failed open no release follows on this view, so it is freed here and proc_open must
	// have undone its own work.
	if (*err) {
		kshim_kfree(v);
		return nullptr;
	}
	return v;
}

namespace {

// A read or a write of the module's file; the position crosses as the
// kernel's 64-bit loff_t, whatever the platform's is.
template <typename Buffer, typename Op>
long file_io(void *view, Buffer ubuf, unsigned long n, long long *ppos, Op op)
{
	struct kbridge::file_view *v = static_cast<struct kbridge::file_view *>(view);
	loff_t pos = static_cast<loff_t>(*ppos);
	ssize_t r;

	v->file.f_pos = pos;
	// The operation advances the local pos, which is copied back even when r is an error.
	r = op(v->ops)(&v->file, ubuf, n, &pos);
	*ppos = pos;
	return r;
}

} // namespace

extern "C" long dhcp_snp_kb_file_read(void *view, char *ubuf, unsigned long n, long long *ppos)
{
	return file_io(view, ubuf, n, ppos, [](const struct proc_ops *o) { return o->proc_read; });
}

extern "C" long dhcp_snp_kb_file_write(void *view, const char *ubuf, unsigned long n,
                                       long long *ppos)
{
	return file_io(view, ubuf, n, ppos, [](const struct proc_ops *o) { return o->proc_write; });
}

extern "C" long long dhcp_snp_kb_file_lseek(void *view, long long offset, int whence)
{
	struct kbridge::file_view *v = static_cast<struct kbridge::file_view *>(view);

	return v->ops->proc_lseek(&v->file, static_cast<loff_t>(offset), whence);
}

extern "C" int dhcp_snp_kb_file_release(void *view)
{
	struct kbridge::file_view *v = static_cast<struct kbridge::file_view *>(view);
	int r = 0;

	// The module's release comes first because seq_release still reads kinode and kfile from the
	// view; the view is then freed whatever the result.
	if (v->ops->proc_release)
		r = v->ops->proc_release(&v->inode, &v->file);
	kshim_kfree(v);
	return r;
}
