// The proc file tree.
#pragma once

#include "platform/fs.h"
#include "platform/types.h"

struct proc_dir_entry; // opaque

// Create directory name under parent (null: the proc root); null on failure.
struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent);
// Create file name under parent with the given mode bits; null on failure.
struct proc_dir_entry *proc_create_data(const char *name, unsigned short mode,
                                        struct proc_dir_entry *parent,
                                        const struct file_operations *fops, void *data);
// Remove the entry called name under parent (null: the proc root). A name that
// does not exist is skipped with a warning on standard error.
void remove_proc_entry(const char *name, struct proc_dir_entry *parent);
