// Parsing of control-file writes: the copy, the tokenizer and the validators.
#pragma once

#include "platform/platform.h"

#define DHCP_SNP_WRITE_MAX 4095 // bytes of a write that are copied

// The text of a write: its first bytes, at most size of them, copied into
// text, the last one taken replaced by a NUL whatever it is (normally the
// newline). The number taken (0 for an empty write), or -EFAULT when any of
// them cannot be read.
ssize_t dhcp_snp_write_text(char *text, size_t size, const char __user *buf, size_t count);

// Copy a write into a NUL-terminated buffer (*kbuf), estimate the capacity
// (*n) and, when table is given, allocate a zeroed table of n entries. The
// count on success, else -EINVAL, -ENOMEM or -EFAULT with nothing allocated.
ssize_t dhcp_snp_get_write_data(const char __user *buf, size_t count, int *n, void **table,
                                size_t entry_size, int chars_per_entry, char **kbuf);
// Copy a write into a NUL-terminated buffer without the estimate; the count or
// a negative errno.
ssize_t dhcp_snp_copy_write(const char __user *buf, size_t count, char **kbuf);
char *dhcp_snp_strsep_data(char **cursor, const char *delim);
int dhcp_snp_mac_check(const char *text);
int dhcp_snp_num_check(const char *text);
// Convert a text that passed dhcp_snp_mac_check into six bytes.
void dhcp_snp_mac_convert(const char *text, u8 *mac);
