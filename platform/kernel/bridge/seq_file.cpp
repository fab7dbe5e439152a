// Sequence files: the kernel's seq_file does the reading, seeking and
// buffering; its callbacks run the module's start, next, show and stop on
// the module's view of it.
#include <cstddef>

#include "procfs.h"

namespace {

// Steps back from the embedded file to the view around it, so it is valid only for a file that
// dhcp_snp_kb_file_open made.
struct kbridge::file_view *view_of_file(struct file *file)
{
	return reinterpret_cast<struct kbridge::file_view *>(
	    reinterpret_cast<char *>(file) - offsetof(struct kbridge::file_view, file));
}

// The same step from the embedded seq member, for seq_printf.
struct kbridge::file_view *view_of_seq(struct seq_file *m)
{
	return reinterpret_cast<struct kbridge::file_view *>(
	    reinterpret_cast<char *>(m) - offsetof(struct kbridge::file_view, seq));
}

// The kernel's sequence file on the view, with psize bytes of private data.
int open_view(struct file *file, const struct seq_operations *op, int psize)
{
	struct kbridge::file_view *v = view_of_file(file);

	v->sops = op;
	v->seq.op = op;
	v->seq.priv = nullptr;
	file->private_data = &v->seq;
	// The view goes along as the cookie the four callbacks below get back, and priv receives the
	// private data's address. An error returns through proc_open to dhcp_snp_kb_file_open, which
	// frees the view.
	return kshim_seq_open(v->kfile, v, psize, &v->seq.priv);
}

} // namespace

int seq_open(struct file *file, const struct seq_operations *op)
{
	return open_view(file, op, 0);
}

int seq_open_private(struct file *file, const struct seq_operations *op, int psize)
{
	return open_view(file, op, psize);
}

ssize_t seq_read(struct file *file, char __user *buf, size_t size, loff_t *ppos)
{
	long long pos = *ppos;
	ssize_t r = kshim_seq_read(view_of_file(file)->kfile, buf, size, &pos);

	*ppos = static_cast<loff_t>(pos);
	return r;
}

loff_t seq_lseek(struct file *file, loff_t offset, int whence)
{
	return static_cast<loff_t>(kshim_seq_lseek(view_of_file(file)->kfile, offset, whence));
}

int seq_release(struct inode *inode, struct file *file)
{
	// The kernel's inode comes from the view, since the one passed in is only the module's. The
	// view itself stays allocated for dhcp_snp_kb_file_release.
	struct kbridge::file_view *v = view_of_file(file);

	(void)inode;
	return kshim_seq_release(v->kinode, v->kfile);
}

// The shim's release frees the private data with the sequence file.
int seq_release_private(struct inode *inode, struct file *file)
{
	return seq_release(inode, file);
}

int seq_printf(struct seq_file *m, const char *fmt, ...)
{
	va_list args;
	int r;

	va_start(args, fmt);
	// kseq is null until the first start callback, so printing belongs in the sequence operations,
	// not in proc_open.
	r = kshim_seq_vprintf(view_of_seq(m)->kseq, fmt, args);
	va_end(args);
	return r;
}

extern "C" void *dhcp_snp_kb_seq_start(void *view, void *kseq, long long *pos)
{
	struct kbridge::file_view *v = static_cast<struct kbridge::file_view *>(view);
	loff_t p = static_cast<loff_t>(*pos);
	void *r;

	// Recorded before the module's start runs, so that start and the show calls after it can
	// already print.
	v->kseq = kseq;
	r = v->sops->start(&v->seq, &p);
	*pos = p;
	return r;
}

extern "C" void *dhcp_snp_kb_seq_next(void *view, void *it, long long *pos)
{
	struct kbridge::file_view *v = static_cast<struct kbridge::file_view *>(view);
	loff_t p = static_cast<loff_t>(*pos);
	// The module's next moves p itself; the new position goes back to the kernel even when r is
	// null at the end of the sequence.
	void *r = v->sops->next(&v->seq, it, &p);

	*pos = p;
	return r;
}

extern "C" void dhcp_snp_kb_seq_stop(void *view, void *it)
{
	struct kbridge::file_view *v = static_cast<struct kbridge::file_view *>(view);

	// The iterator may be null here, when the sequence ran to its end.
	v->sops->stop(&v->seq, it);
}

extern "C" int dhcp_snp_kb_seq_show(void *view, void *it)
{
	struct kbridge::file_view *v = static_cast<struct kbridge::file_view *>(view);

	return v->sops->show(&v->seq, it);
}
