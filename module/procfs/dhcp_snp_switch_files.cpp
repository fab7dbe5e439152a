// The switch and timing files: dhcp_snp_enable, dhcp_snp_arp_check,
// dhcp_snp_ip_check and dhcp_snp_escap_time. Each holds one number, read and
// written as text; the values are single words read without a lock.
#include "procfs/dhcp_snp_switch_files.h"

#include "core/dhcp_snp_main.h"
#include "procfs/dhcp_snp_write_parse.h"

#define DHCP_SNP_VALUE_TEXT 50 // room for the text of a value or an escape time write

s32 dhcp_snp_enable;
s32 dhcp_snp_arp_check;
s32 dhcp_snp_ip_check;
s32 dhcp_snp_escap_time;
u32 dhcp_snp_escap_base_time;
u32 dhcp_snp_filter_begin_time;
u32 dhcp_snp_filter_passed_begin;

void dhcp_snp_filter_begin_set(u32 begin)
{
	WRITE_ONCE(dhcp_snp_filter_begin_time, begin);
	// Any value but begin: the latch of an earlier escape time no longer holds.
	WRITE_ONCE(dhcp_snp_filter_passed_begin, ~begin);
}

// Writers of dhcp_snp_enable take turns, so that testing dhcp_snp_hook_has_reg
// and the registration or unregistration that follows are one step. Those
// calls may sleep, so no spinlock can be held across them; only process
// context writes the file, and a second writer sleeps on the mutex until the
// first is done.
DEFINE_MUTEX(dhcp_snp_enable_mutex);

// The value as "%d\n", read from the file position on: a reader taking one
// byte at a time gets the same text as one taking it whole.
static ssize_t dhcp_snp_value_read(s32 value, char __user *buf, size_t count, loff_t *ppos)
{
	char text[DHCP_SNP_VALUE_TEXT];
	int n;

	n = kernel::snprintf(text, sizeof(text), "%d\n", value);
	return simple_read_from_buffer(buf, count, ppos, text, n < 0 ? 0 : static_cast<size_t>(n));
}

// The first byte of a write (the bytes behind it are never read); 0, or
// -EFAULT when it cannot be read.
static int dhcp_snp_first_byte(const char __user *buf, unsigned char *c)
{
	loff_t pos = 0;

	return simple_write_to_buffer(c, 1, &pos, buf, 1) == 1 ? 0 : -EFAULT;
}

// A one-digit switch: the first byte, when it is a digit, is the new value.
static ssize_t dhcp_snp_digit_write(s32 *value, const char __user *buf, size_t count)
{
	unsigned char c;

	if (count == 0)
		return 0;
	if (dhcp_snp_first_byte(buf, &c))
		return -EFAULT;
	if (kernel::isdigit(c))
		WRITE_ONCE(*value, c - '0');
	return static_cast<ssize_t>(count);
}

ssize_t dhcp_snp_enable_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	(void)file;
	return dhcp_snp_value_read(READ_ONCE(dhcp_snp_enable), buf, count, ppos);
}

ssize_t dhcp_snp_enable_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
	ssize_t ret = static_cast<ssize_t>(count);
	unsigned char c;

	(void)file;
	(void)ppos;
	if (count == 0)
		return 0;
	if (dhcp_snp_first_byte(buf, &c))
		return -EFAULT;
	if (!kernel::isdigit(c))
		return ret;

	mutex_lock(&dhcp_snp_enable_mutex);
	WRITE_ONCE(dhcp_snp_enable, c - '0');
	if (c == '1' && !dhcp_snp_hook_has_reg) {
		// A refused registration leaves the switch at 1 and the hook off;
		// the next write of 1 tries again.
		if (nf_register_net_hook(&init_net, dhcp_snp_get_hook()) < 0)
			ret = -EFAULT;
		else
			dhcp_snp_hook_has_reg = 1;
	} else if (c == '0' && dhcp_snp_hook_has_reg) {
		nf_unregister_net_hook(&init_net, dhcp_snp_get_hook());
		dhcp_snp_hook_has_reg = 0;
	}
	mutex_unlock(&dhcp_snp_enable_mutex);
	return ret;
}

ssize_t dhcp_snp_arp_check_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	(void)file;
	return dhcp_snp_value_read(READ_ONCE(dhcp_snp_arp_check), buf, count, ppos);
}

ssize_t dhcp_snp_arp_check_write(struct file *file, const char __user *buf, size_t count,
                                 loff_t *ppos)
{
	(void)file;
	(void)ppos;
	return dhcp_snp_digit_write(&dhcp_snp_arp_check, buf, count);
}

ssize_t dhcp_snp_ip_check_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	(void)file;
	return dhcp_snp_value_read(READ_ONCE(dhcp_snp_ip_check), buf, count, ppos);
}

ssize_t dhcp_snp_ip_check_write(struct file *file, const char __user *buf, size_t count,
                                loff_t *ppos)
{
	(void)file;
	(void)ppos;
	return dhcp_snp_digit_write(&dhcp_snp_ip_check, buf, count);
}

ssize_t dhcp_snp_escap_time_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	(void)file;
	return dhcp_snp_value_read(READ_ONCE(dhcp_snp_escap_time), buf, count, ppos);
}

// The escape time in minutes, counted from start-up. Only the low 8 bits of
// the number are kept; a number whose low 8 bits are 0 but which is not
// written with a leading 0 stores 0 and leaves the begin time alone.
ssize_t dhcp_snp_escap_time_write(struct file *file, const char __user *buf, size_t count,
                                  loff_t *ppos)
{
	char text[DHCP_SNP_VALUE_TEXT] = {};
	ssize_t len = dhcp_snp_write_text(text, sizeof(text), buf, count);
	const char *p;
	u32 m = 0;

	(void)file;
	(void)ppos;
	if (len <= 0)
		return len;

	for (p = text; *p != '\0' && !kernel::isdigit(static_cast<unsigned char>(*p)); p++)
		;
	if (*p == '\0' || !dhcp_snp_num_check(p))
		return static_cast<ssize_t>(count);

	// The number mod 256, digit by digit: the same low 8 bits that a wrapping
	// conversion of the whole number gives, whatever its length.
	for (const char *d = p; kernel::isdigit(static_cast<unsigned char>(*d)); d++)
		m = (m * 10 + static_cast<u32>(*d - '0')) & 0xff;

	WRITE_ONCE(dhcp_snp_escap_time, static_cast<s32>(m));
	if (m == 0 && *p != '0')
		return static_cast<ssize_t>(count);
	// A new begin time no longer matches the latch; the same one keeps it.
	WRITE_ONCE(dhcp_snp_filter_begin_time,
	           READ_ONCE(dhcp_snp_escap_base_time) + m * DHCP_SNP_TICKS_PER_MINUTE);
	return static_cast<ssize_t>(count);
}

const struct proc_ops dhcp_snp_proc_fops_enable = {
    .proc_read = dhcp_snp_enable_read,
    .proc_write = dhcp_snp_enable_write,
};

const struct proc_ops dhcp_snp_proc_fops_arp_check = {
    .proc_read = dhcp_snp_arp_check_read,
    .proc_write = dhcp_snp_arp_check_write,
};

const struct proc_ops dhcp_snp_proc_fops_ip_check = {
    .proc_read = dhcp_snp_ip_check_read,
    .proc_write = dhcp_snp_ip_check_write,
};

const struct proc_ops dhcp_snp_proc_fops_escap_time = {
    .proc_read = dhcp_snp_escap_time_read,
    .proc_write = dhcp_snp_escap_time_write,
};
