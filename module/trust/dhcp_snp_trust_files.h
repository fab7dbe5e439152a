// Write handlers of dhcp_snp_trust_intf and dhcp_snp_sercure_intf.
#pragma once

#include "platform/platform.h"

// A missing or malformed MAC returns -EINVAL, yet the entries gathered before it are still
// published.
ssize_t dhcp_snp_trust_intf_write(struct file *file, const char __user *buf, size_t count,
                                  loff_t *ppos);
// Only wireless ports count; an eleventh fails with -ENOSPC.
ssize_t dhcp_snp_sercure_intf_write(struct file *file, const char __user *buf, size_t count,
                                    loff_t *ppos);
