// Files and the module record.
#pragma once

#include "platform/types.h"

struct module {
	const char *name; // module name
};

// Defined by the module; the platform keeps only pointers to it.
extern struct module __this_module;
#define THIS_MODULE (&__this_module)
#define MODULE_LICENSE(x)

struct inode {
	unsigned short i_mode; // mode bits of the file
	void *i_private;       // data given at creation
};

struct file {
	loff_t f_pos;          // current position
	void *private_data;    // the opener's data (the sequence file)
	unsigned int f_flags;  // open flags
	struct inode *f_inode; // the file's inode
};

// A read of a text held whole in from (available bytes) at the file
// position: the bytes from *ppos on, at most count, copied to the reader
// and added to *ppos. 0 at or past the end, -EINVAL for a negative
// position, -EFAULT when nothing could be copied.
ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos, const void *from,
                                size_t available);
// Its twin for a write: the bytes of the writer's from (count of them) copied
// into to (available bytes) at *ppos, at most as many as fit, and added to
// *ppos. 0 at or past the end or for an empty write, -EINVAL for a negative
// position, -EFAULT when nothing could be copied.
ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos, const void __user *from,
                               size_t count);

#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
