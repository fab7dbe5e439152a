// The view of one open proc file, shared by the proc entries and the
// sequence files of the kernel bridge.
#pragma once

#include "bridge.h"

namespace kbridge {

struct file_view {
	struct file file;                  // what the module's operations get
	struct inode inode;                // its inode
	struct seq_file seq;               // the module's sequence file, once opened
	const struct proc_ops *ops;        // the module's operations
	const struct seq_operations *sops; // its sequence operations, or null
	void *kfile;                       // the kernel's file
	void *kinode;                      // the kernel's inode
	void *kseq;                        // the kernel's sequence file, or null
};

} // namespace kbridge
