// The switch and timing files: enable, ARP check, IP check, escape time.
#pragma once

#include "platform/platform.h"

#define DHCP_SNP_TICKS_PER_MINUTE 15000
#define DHCP_SNP_DEFAULT_ESCAP_MINUTES 40

extern s32 dhcp_snp_enable;
extern s32 dhcp_snp_arp_check;
extern s32 dhcp_snp_ip_check;
extern s32 dhcp_snp_escap_time;
extern u32 dhcp_snp_escap_base_time;
extern u32 dhcp_snp_filter_begin_time;
// Held by a write of dhcp_snp_enable while it registers or unregisters the hook.
extern struct mutex dhcp_snp_enable_mutex;

extern u32 dhcp_snp_filter_passed_begin;

// 1 while enforcement is suspended (the tick counter is before the begin
// time). Once the counter has reached the begin time, the escape time stays
// over until the begin time changes: the signed tick comparison alone would
// turn back 2^31 ticks later and suspend enforcement for as long again. The
// latch holds the begin time that was seen passed; it is set here, on every
// check and by the aging timer, so that it is set long before that.
static __always_inline int dhcp_snp_in_escape(void)
{
	u32 begin = READ_ONCE(dhcp_snp_filter_begin_time);

	if (READ_ONCE(dhcp_snp_filter_passed_begin) == begin)
		return 0;
	if (time_before(jiffies, begin))
		return 1;
	WRITE_ONCE(dhcp_snp_filter_passed_begin, begin);
	return 0;
}

// The escape time of a start-up, ending at begin: not passed yet, whatever
// the latch holds from an earlier load.
void dhcp_snp_filter_begin_set(u32 begin);

extern const struct proc_ops dhcp_snp_proc_fops_enable;
extern const struct proc_ops dhcp_snp_proc_fops_arp_check;
extern const struct proc_ops dhcp_snp_proc_fops_ip_check;
extern const struct proc_ops dhcp_snp_proc_fops_escap_time;

ssize_t dhcp_snp_enable_read(struct file *file, char __user *buf, size_t count, loff_t *ppos);
ssize_t dhcp_snp_enable_write(struct file *file, const char __user *buf, size_t count,
                              loff_t *ppos);
ssize_t dhcp_snp_arp_check_read(struct file *file, char __user *buf, size_t count, loff_t *ppos);
ssize_t dhcp_snp_arp_check_write(struct file *file, const char __user *buf, size_t count,
                                 loff_t *ppos);
ssize_t dhcp_snp_ip_check_read(struct file *file, char __user *buf, size_t count, loff_t *ppos);
ssize_t dhcp_snp_ip_check_write(struct file *file, const char __user *buf, size_t count,
                                loff_t *ppos);
ssize_t dhcp_snp_escap_time_read(struct file *file, char __user *buf, size_t count, loff_t *ppos);
ssize_t dhcp_snp_escap_time_write(struct file *file, const char __user *buf, size_t count,
                                  loff_t *ppos);
