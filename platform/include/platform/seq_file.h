// Sequence files: the platform does reading, seeking and buffering; the
// module supplies start, next, show and stop.
#pragma once

#include "platform/fs.h"
#include "platform/types.h"

struct seq_file;

struct seq_operations {
	void *(*start)(struct seq_file *m, loff_t *pos);
	void (*stop)(struct seq_file *m, void *v);
	void *(*next)(struct seq_file *m, void *v, loff_t *pos);
	int (*show)(struct seq_file *m, void *v);
};

struct seq_file {
	char *buf;                       // output buffer
	size_t size;                     // its size
	size_t from;                     // first byte not yet copied to the reader
	size_t count;                    // bytes in buf
	loff_t index;                    // position of the next record
	loff_t read_pos;                 // file position of the reader
	const struct seq_operations *op; // the callbacks
	void *priv;                      // the opener's private data (seq_open_private)
};

// Attach a sequence file to file; 0 or -ENOMEM.
int seq_open(struct file *file, const struct seq_operations *op);
// As seq_open, with psize zeroed bytes of the opener's own in m->priv, which
// belong to this open file alone (a walk's cursor); 0 or -ENOMEM.
int seq_open_private(struct file *file, const struct seq_operations *op, int psize);
// Read as the kernel does: fill the buffer record by record (a record that
// overflows an empty buffer restarts the pass with a buffer twice as large),
// copy to the reader, resume at the saved position on the next call.
ssize_t seq_read(struct file *file, char __user *buf, size_t size, loff_t *ppos);
loff_t seq_lseek(struct file *file, loff_t offset, int whence);
int seq_release(struct inode *inode, struct file *file);
// seq_release for a file opened by seq_open_private: its private data goes too.
int seq_release_private(struct inode *inode, struct file *file);
// Format into the buffer; on overflow the buffer is marked full. 0 or -1.
int seq_printf(struct seq_file *m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
