// The listing files: trusted servers, secure interfaces, static bindings, servers.
#pragma once

#include "platform/platform.h"

// Room for one row with its NUL: snprintf cuts a longer row at 49 characters, which keeps every
// append inside the text buffer.
#define DHCP_SNP_LIST_LINE 50
// Caps one fill at 4096 / 50 = 81 rows; a listing of 100 rows takes two fills, 81 and then 19.
#define DHCP_SNP_LIST_BUF_MAX 4096

extern struct list_head static_ipmac_head;
extern spinlock_t static_ipmac_lock;
// Held by the one read that owns static_ipmac_head, from its copies to their freeing.
extern struct mutex dhcp_snp_static_list_mutex;

extern const struct proc_ops dhcp_snp_proc_fops_trust_intf;
extern const struct proc_ops dhcp_snp_proc_fops_sercure_intf;
extern const struct proc_ops dhcp_snp_proc_fops_static_ipmac;
extern const struct proc_ops dhcp_snp_proc_fops_server;

ssize_t dhcp_snp_trust_intf_read(struct file *file, char __user *buf, size_t count, loff_t *ppos);
ssize_t dhcp_snp_sercure_intf_read(struct file *file, char __user *buf, size_t count, loff_t *ppos);
ssize_t dhcp_snp_static_ipmac_read(struct file *file, char __user *buf, size_t count, loff_t *ppos);
// type is 0 for trust, 1 for secure and 2 for static; any other value reads as empty.
ssize_t dhcp_snp_list_read(int type, char __user *buf, size_t count, loff_t *ppos);
extern const struct seq_operations dhcp_snp_server_seq_ops;
int dhcp_snp_server_open(struct inode *inode, struct file *file);
// Returns with server_list_lock held even when it finds no record, so stop must follow every
// start.
void *dhcp_snp_server_seq_start(struct seq_file *m, loff_t *pos);
void *dhcp_snp_server_seq_next(struct seq_file *m, void *v, loff_t *pos);
int dhcp_snp_server_seq_show(struct seq_file *m, void *v);
void dhcp_snp_server_seq_stop(struct seq_file *m, void *v);
struct list_head *dhcp_snp_get_static_ipmac_list(int *count);
