// The proc file tree.
#pragma once

#include "platform/fs.h"
#include "platform/types.h"

struct proc_dir_entry; // opaque

// What a proc file does when it is opened, read, written, sought in and
// closed; an operation left null is refused. (Operations left out of an
// initialiser are null.)
struct proc_ops {
	unsigned int proc_flags = 0; // the kernel's entry flags; none is used here
	int (*proc_open)(struct inode *inode, struct file *file) = nullptr;
	ssize_t (*proc_read)(struct file *file, char __user *buf, size_t count,
	                     loff_t *ppos) = nullptr;
	ssize_t (*proc_write)(struct file *file, const char __user *buf, size_t count,
	                      loff_t *ppos) = nullptr;
	loff_t (*proc_lseek)(struct file *file, loff_t offset, int whence) = nullptr;
	int (*proc_release)(struct inode *inode, struct file *file) = nullptr;
};

// Create directory name under parent (null: the proc root); null on failure.
struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent);
// Create file name under parent with the given mode bits; null on failure.
struct proc_dir_entry *proc_create_data(const char *name, umode_t mode,
                                        struct proc_dir_entry *parent,
                                        const struct proc_ops *proc_ops, void *data);
// Remove the entry called name under parent (null: the proc root). A name that
// does not exist is skipped with a warning on standard error.
void remove_proc_entry(const char *name, struct proc_dir_entry *parent);
