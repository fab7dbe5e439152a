// The dhcp_snp_table listing: a sequence file over the binding buckets.
#pragma once

#include "platform/platform.h"

// One reader's place in the walk, kept with its open file.
struct dhcp_snp_seq_cursor {
	int bucket; // bucket of the binding the walk is on
};

extern const struct proc_ops dhcp_snp_proc_fops_table;
extern const struct seq_operations dhcp_snp_seq_ops;

int dhcp_snp_table_open(struct inode *inode, struct file *file);
void *dhcp_snp_seq_start(struct seq_file *m, loff_t *pos);
void *dhcp_snp_seq_next(struct seq_file *m, void *v, loff_t *pos);
int dhcp_snp_seq_show(struct seq_file *m, void *v);
void dhcp_snp_seq_stop(struct seq_file *m, void *v);
void *dhcp_snp_seq_advance(struct dhcp_snp_seq_cursor *cur, struct list_head *link);
