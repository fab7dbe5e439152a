// The static binding files: a write of dhcp_snp_static_ipmac replaces the set
// of static bindings; a write of dhcp_snp_del_ipmac deletes bindings.
#include "procfs/dhcp_snp_static_files.h"

#include <cstring>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_entry.h"
#include "procfs/dhcp_snp_write_parse.h"

#define DHCP_SNP_STATIC_CHARS 25 // characters of one "MAC address" pair, roughly

// Pairs of a MAC text and a dotted IPv4 address, separated by spaces. The
// pairs that can be stored become the whole static set; a write that stores
// nothing leaves none. Parsing stops at the first bad token; a MAC given
// twice keeps its first address.
//
// The set changes one binding at a time, never through an empty table: a
// static binding that the new set keeps is replaced in its place, and the
// old ones the set drops go only at the end, so a client bound before and
// after the write is bound to every frame checked meanwhile.
ssize_t dhcp_snp_static_ipmac_write(struct file *file, const char __user *buf, size_t count,
                                    loff_t *ppos)
{
	u8 kept[DHCP_SNP_STATIC_MAX][ETH_ALEN];
	struct dhcp_snp_entry entry;
	char *kbuf = nullptr, *cursor, *tok;
	u8 mac[ETH_ALEN], addr[4];
	ssize_t ret;
	int n = 0, k = 0;
	u32 ip;

	(void)file;
	(void)ppos;
	ret = dhcp_snp_get_write_data(buf, count, &n, nullptr, 1, DHCP_SNP_STATIC_CHARS, &kbuf);
	if (ret != static_cast<ssize_t>(count))
		return ret;

	cursor = kbuf;
	while ((tok = dhcp_snp_strsep_data(&cursor, " ")) != nullptr) {
		if (k >= n || k >= DHCP_SNP_STATIC_MAX)
			break;
		if (!dhcp_snp_mac_check(tok))
			break;
		dhcp_snp_mac_convert(tok, mac);
		tok = dhcp_snp_strsep_data(&cursor, " ");
		if (!tok)
			break;
		if (!in4_pton(tok, static_cast<int>(std::strlen(tok)), addr, -1, nullptr))
			break;
		if (dhcp_snp_mac_kept(mac, kept, k))
			continue;
		std::memcpy(&ip, addr, sizeof(ip));
		std::memset(&entry, 0, sizeof(entry));
		dhcp_snp_push_dhcp_data(&entry, ip, 0, nullptr, DHCP_SNP_TYPE_STATIC, 0, mac);
		if (dhcp_snp_anti_attack_set_static(&entry) == 1)
			std::memcpy(kept[k++], mac, ETH_ALEN);
	}
	dhcp_snp_anti_attack_del_static_except(kept, k);
	// The replaced bindings are freed (once no frame reads them) before the
	// write returns, so what a write leaves allocated is what it stored.
	rcu_barrier();
	kfree(kbuf);
	return static_cast<ssize_t>(count);
}

// Tokens read left to right: "-s" and "-d" (as prefixes) restrict what
// follows to static or dynamic bindings, "-all" deletes every binding of the
// current type and ends the write, a MAC text deletes that MAC's binding of
// the current type. Prefixes are compared with strncmp, which gives the same
// answers as a fixed-length comparison without reading past a short token.
ssize_t dhcp_snp_del_ipmac_write(struct file *file, const char __user *buf, size_t count,
                                 loff_t *ppos)
{
	struct dhcp_snp_entry entry;
	char *kbuf = nullptr, *cursor, *tok;
	u16 type = DHCP_SNP_TYPE_ANY;
	u8 mac[ETH_ALEN];
	ssize_t ret;

	(void)file;
	(void)ppos;
	ret = dhcp_snp_copy_write(buf, count, &kbuf);
	if (ret != static_cast<ssize_t>(count))
		return ret;

	cursor = kbuf;
	while ((tok = dhcp_snp_strsep_data(&cursor, " ")) != nullptr) {
		if (std::strncmp(tok, "-all", 4) == 0) {
			dhcp_snp_anti_attack_del_all(type);
			break;
		}
		if (std::strncmp(tok, "-s", 2) == 0) {
			type = DHCP_SNP_TYPE_STATIC;
		} else if (std::strncmp(tok, "-d", 2) == 0) {
			type = DHCP_SNP_TYPE_DYNAMIC;
		} else if (dhcp_snp_mac_check(tok)) {
			dhcp_snp_mac_convert(tok, mac);
			std::memset(&entry, 0, sizeof(entry));
			dhcp_snp_push_dhcp_data(&entry, 0, 0, nullptr, type, 0, mac);
			dhcp_snp_anti_attack_del_ipmac(&entry);
		}
	}
	// As for the static write: the deleted bindings are gone when it returns.
	rcu_barrier();
	kfree(kbuf);
	return static_cast<ssize_t>(count);
}

const struct proc_ops dhcp_snp_proc_fops_del_ipmac = {
    .proc_write = dhcp_snp_del_ipmac_write,
};
