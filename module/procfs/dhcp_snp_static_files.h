// The static binding files: dhcp_snp_static_ipmac (write) and dhcp_snp_del_ipmac.
#pragma once

#include "platform/platform.h"

// Sizes the write's on-stack table of stored MACs, 40 * 6 = 240 bytes; pairs after the 40th stored
// one are ignored.
#define DHCP_SNP_STATIC_MAX 40

extern const struct proc_ops dhcp_snp_proc_fops_del_ipmac;

ssize_t dhcp_snp_static_ipmac_write(struct file *file, const char __user *buf, size_t count,
                                    loff_t *ppos);
// A token that is neither option nor MAC is skipped, and the write still returns count.
ssize_t dhcp_snp_del_ipmac_write(struct file *file, const char __user *buf, size_t count,
                                 loff_t *ppos);
