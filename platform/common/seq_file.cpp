// The sequence-file engine: reading, seeking and buffering of record walks.
//
// A read first hands out what is left of the previous fill, then fills the
// buffer afresh from the record at m->index: start, then show and next while
// the records fit. A record that does not fit an empty buffer makes the pass
// start again with a buffer twice as large; a record that does not fit behind
// others is dropped from the buffer and becomes the first of the next fill.
// Records are copied to the reader only after stop.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "platform/errno.h"
#include "platform/kernel.h"
#include "platform/seq_file.h"
#include "platform/slab.h"
#include "platform/uaccess.h"

namespace {

constexpr size_t SEQ_FIRST_SIZE = 4096;

struct seq_file *seq_of(struct file *file)
{
	return static_cast<struct seq_file *>(file->private_data);
}

int seq_alloc_buffer(struct seq_file *m, size_t size)
{
	m->buf = static_cast<char *>(kmalloc(size, GFP_KERNEL));
	m->size = m->buf ? size : 0;
	return m->buf ? 0 : -ENOMEM;
}

// Replace the buffer by one twice as large, contents dropped.
int seq_grow_buffer(struct seq_file *m)
{
	size_t size = m->size * 2;
	kfree(m->buf);
	m->buf = nullptr;
	m->count = 0;
	return seq_alloc_buffer(m, size);
}

// Show one record; false when it failed (err holds the error). A record that
// asks to be skipped leaves nothing in the buffer.
bool seq_show_record(struct seq_file *m, void *p, int &err)
{
	err = m->op->show(m, p);
	if (err < 0)
		return false;
	if (err > 0)
		m->count = 0;
	return true;
}

// Position the sequence file at byte offset of its text, walking from record 0.
int seq_traverse(struct seq_file *m, loff_t offset)
{
	m->index = 0;
	m->count = 0;
	m->from = 0;
	if (offset == 0)
		return 0;
	if (!m->buf && seq_alloc_buffer(m, SEQ_FIRST_SIZE) != 0)
		return -ENOMEM;
	loff_t pos = 0;
	loff_t passed = 0;
	int err = 0;
	void *p = m->op->start(m, &pos);
	while (p) {
		m->index = pos;
		if (!seq_show_record(m, p, err))
			break;
		if (m->count == m->size) {
			m->op->stop(m, p);
			if ((err = seq_grow_buffer(m)) != 0)
				return err;
			pos = m->index;
			p = m->op->start(m, &pos);
			continue;
		}
		if (passed + static_cast<loff_t>(m->count) > offset) {
			m->from = static_cast<size_t>(offset - passed);
			m->count -= m->from;
			break;
		}
		passed += static_cast<loff_t>(m->count);
		m->count = 0;
		p = m->op->next(m, p, &pos);
		if (!p)
			m->index = pos;
	}
	m->op->stop(m, p);
	if (err < 0) {
		m->count = 0;
		return err;
	}
	return 0;
}

void seq_forget_position(struct file *file, struct seq_file *m)
{
	m->index = 0;
	m->count = 0;
	m->from = 0;
	m->read_pos = 0;
	file->f_pos = 0;
}

} // namespace

int seq_open(struct file *file, const struct seq_operations *op)
{
	struct seq_file *m = seq_of(file);
	if (!m) {
		m = static_cast<struct seq_file *>(kmalloc(sizeof *m, GFP_KERNEL));
		if (!m)
			return -ENOMEM;
		file->private_data = m;
	}
	std::memset(m, 0, sizeof *m);
	m->op = op;
	return 0;
}

int seq_open_private(struct file *file, const struct seq_operations *op, int psize)
{
	void *priv = kmalloc(static_cast<size_t>(psize), GFP_KERNEL);
	if (!priv)
		return -ENOMEM;
	std::memset(priv, 0, static_cast<size_t>(psize));
	int err = seq_open(file, op);
	if (err) {
		kfree(priv);
		return err;
	}
	seq_of(file)->priv = priv;
	return 0;
}

ssize_t seq_read(struct file *file, char __user *ubuf, size_t size, loff_t *ppos)
{
	struct seq_file *m = seq_of(file);
	if (!m)
		return -EINVAL;
	if (*ppos != m->read_pos) {
		int err = seq_traverse(m, *ppos);
		if (err) {
			seq_forget_position(file, m);
			return err;
		}
		m->read_pos = *ppos;
	}
	if (size == 0)
		return 0;
	if (!m->buf && seq_alloc_buffer(m, SEQ_FIRST_SIZE) != 0)
		return -ENOMEM;

	size_t copied = 0;
	ssize_t err = 0;
	// What the previous fill left over.
	if (m->count) {
		size_t n = std::min(m->count, size);
		if (copy_to_user(ubuf, m->buf + m->from, n))
			return -EFAULT;
		m->from += n;
		m->count -= n;
		copied = n;
		if (m->count == 0)
			++m->index;
	}

	if (copied < size) {
		size_t want = size - copied;
		loff_t pos = m->index;
		void *p = m->op->start(m, &pos);
		bool have_first = false;
		int show_err = 0;
		// The first record, growing the buffer until it fits.
		while (p) {
			if (!seq_show_record(m, p, show_err))
				break;
			if (m->count == 0) {
				p = m->op->next(m, p, &pos);
				m->index = pos;
				continue;
			}
			if (m->count < m->size) {
				have_first = true;
				break;
			}
			m->op->stop(m, p);
			if (seq_grow_buffer(m) != 0) {
				err = -ENOMEM;
				goto done;
			}
			pos = m->index;
			p = m->op->start(m, &pos);
		}
		if (!have_first) {
			m->op->stop(m, p);
			m->count = 0;
			err = show_err;
			goto done;
		}
		// More records while they fit and the reader wants more.
		while (m->count < want) {
			size_t before = m->count;
			loff_t next = pos;
			p = m->op->next(m, p, &next);
			if (!p)
				break;
			show_err = m->op->show(m, p);
			if (m->count == m->size || show_err) {
				m->count = before;
				if (show_err <= 0)
					break;
			}
			pos = next;
		}
		m->op->stop(m, p);
		m->from = 0;
		m->index = pos;
		size_t n = std::min(m->count, want);
		if (copy_to_user(ubuf + copied, m->buf, n)) {
			err = -EFAULT;
			goto done;
		}
		copied += n;
		m->count -= n;
		if (m->count)
			m->from = n;
		else
			m->index = pos + 1;
	}
done:
	if (copied == 0)
		return err;
	*ppos += static_cast<loff_t>(copied);
	m->read_pos += static_cast<loff_t>(copied);
	return static_cast<ssize_t>(copied);
}

loff_t seq_lseek(struct file *file, loff_t offset, int whence)
{
	struct seq_file *m = seq_of(file);
	if (!m)
		return -EINVAL;
	if (whence == SEEK_CUR)
		offset += file->f_pos;
	else if (whence != SEEK_SET)
		return -EINVAL;
	if (offset < 0)
		return -EINVAL;
	if (offset != m->read_pos) {
		int err = seq_traverse(m, offset);
		if (err) {
			seq_forget_position(file, m);
			return err;
		}
		m->read_pos = offset;
	}
	file->f_pos = offset;
	return offset;
}

int seq_release(struct inode *inode, struct file *file)
{
	(void)inode;
	struct seq_file *m = seq_of(file);
	if (!m)
		return 0;
	kfree(m->buf);
	kfree(m);
	file->private_data = nullptr;
	return 0;
}

int seq_release_private(struct inode *inode, struct file *file)
{
	struct seq_file *m = seq_of(file);
	if (m) {
		kfree(m->priv);
		m->priv = nullptr;
	}
	return seq_release(inode, file);
}

int seq_printf(struct seq_file *m, const char *fmt, ...)
{
	if (m->count < m->size) {
		va_list args;
		va_start(args, fmt);
		int len = kernel::vsnprintf(m->buf + m->count, m->size - m->count, fmt, args);
		va_end(args);
		if (len >= 0 && m->count + static_cast<size_t>(len) < m->size) {
			m->count += static_cast<size_t>(len);
			return 0;
		}
	}
	m->count = m->size;
	return -1;
}
