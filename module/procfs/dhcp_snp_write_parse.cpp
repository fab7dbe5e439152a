// Parsing of control-file writes: the copy of a write into a kernel buffer,
// the capacity estimate, the tokenizer and the two validators.
#include "procfs/dhcp_snp_write_parse.h"

#include <cstring>

#define DHCP_SNP_MAC_TEXT_LEN 17 // "aa:bb:cc:dd:ee:ff"

ssize_t dhcp_snp_write_text(char *text, size_t size, const char __user *buf, size_t count)
{
	size_t len = count < size ? count : size;
	loff_t pos = 0;

	if (len == 0)
		return 0;
	if (simple_write_to_buffer(text, len, &pos, buf, count) != static_cast<ssize_t>(len))
		return -EFAULT;
	text[len - 1] = '\0';
	return static_cast<ssize_t>(len);
}

// The text of a write (count bytes, of which at most 4095 are taken) in a new
// zeroed buffer, as dhcp_snp_write_text takes it. 0, -ENOMEM or -EFAULT; on
// failure nothing stays allocated and *kbuf is null.
static int dhcp_snp_copy_in(const char __user *buf, size_t count, char **kbuf, size_t *lenp)
{
	size_t len = count < DHCP_SNP_WRITE_MAX + 1 ? count : DHCP_SNP_WRITE_MAX;
	ssize_t n;
	char *p;

	*kbuf = nullptr;
	p = static_cast<char *>(__kmalloc(len, GFP_KERNEL));
	if (!p)
		return -ENOMEM;
	std::memset(p, 0, len);
	n = dhcp_snp_write_text(p, len, buf, count);
	if (n < 0) {
		kfree(p);
		return static_cast<int>(n);
	}
	*kbuf = p;
	*lenp = len;
	return 0;
}

ssize_t dhcp_snp_get_write_data(const char __user *buf, size_t count, int *n, void **table,
                                size_t entry_size, int chars_per_entry, char **kbuf)
{
	size_t len = 0, i;
	int k = 0, cap, err;
	void *t;

	if (count == 0 || entry_size == 0 || chars_per_entry <= 0)
		return -EINVAL;
	if (table)
		*table = nullptr;
	err = dhcp_snp_copy_in(buf, count, kbuf, &len);
	if (err)
		return err;

	// Every byte counts, also those behind an embedded NUL.
	for (i = 0; i < len; i++) {
		unsigned char c = static_cast<unsigned char>((*kbuf)[i]);

		if (c != '\0' && !kernel::isspace(c))
			k++;
	}
	cap = k / chars_per_entry + 1;
	if (n)
		*n = cap;
	if (!table)
		return static_cast<ssize_t>(count);

	t = __kmalloc(sizeof(s32) + static_cast<size_t>(cap) * entry_size, GFP_KERNEL);
	if (!t) {
		kfree(*kbuf);
		*kbuf = nullptr;
		return -ENOMEM;
	}
	std::memset(t, 0, sizeof(s32) + static_cast<size_t>(cap) * entry_size);
	*table = t;
	return static_cast<ssize_t>(count);
}

ssize_t dhcp_snp_copy_write(const char __user *buf, size_t count, char **kbuf)
{
	size_t len = 0;
	int err;

	if (count == 0)
		return -EINVAL;
	err = dhcp_snp_copy_in(buf, count, kbuf, &len);
	if (err)
		return err;
	return static_cast<ssize_t>(count);
}

char *dhcp_snp_strsep_data(char **cursor, const char *delim)
{
	char *s, *p;

	if (!cursor || !delim || !*cursor)
		return nullptr;
	s = *cursor;
	p = std::strpbrk(s, delim);
	if (!p) {
		*cursor = nullptr;
		return s;
	}
	// A run of the first delimiter counts as one separator.
	*p++ = '\0';
	while (*p != '\0' && *p == delim[0])
		p++;
	*cursor = p;
	return s;
}

int dhcp_snp_mac_check(const char *text)
{
	int i;

	if (!text || std::strlen(text) != DHCP_SNP_MAC_TEXT_LEN)
		return 0;
	for (i = 0; i < 15; i += 3) {
		if (!kernel::isxdigit(static_cast<unsigned char>(text[i])) ||
		    !kernel::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
		    text[i + 2] != ':')
			return 0;
	}
	return kernel::isxdigit(static_cast<unsigned char>(text[15])) &&
	       kernel::isxdigit(static_cast<unsigned char>(text[16]));
}

int dhcp_snp_num_check(const char *text)
{
	const unsigned char *p;

	if (!text)
		return 0;
	for (p = reinterpret_cast<const unsigned char *>(text);; p++) {
		if (*p == '\0' || kernel::isspace(*p))
			return 1;
		if (!kernel::isdigit(*p))
			return 0;
	}
}

void dhcp_snp_mac_convert(const char *text, u8 *mac)
{
	int i;

	// Each group's conversion stops at the ':' behind its two digits.
	for (i = 0; i < ETH_ALEN; i++)
		mac[i] = static_cast<u8>(simple_strtol(text + 3 * i, nullptr, 16));
}
