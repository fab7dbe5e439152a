// Write handlers of dhcp_snp_trust_intf (bridge and server MAC pairs) and
// dhcp_snp_sercure_intf (bridge names). Each write builds a whole new table
// without a lock and publishes it in one pointer exchange.
#include <cstring>

#include "intf/dhcp_snp_intf.h"
#include "procfs/dhcp_snp_write_parse.h"
#include "trust/dhcp_snp_trust.h"
#include "trust/dhcp_snp_trust_files.h"

#define DHCP_SNP_TRUST_CHARS_PER_ENTRY 9
#define DHCP_SNP_SERCURE_CHARS_PER_ENTRY 1
#define DHCP_SNP_TOKEN_DELIM " "

static inline int dhcp_snp_min(int a, int b)
{
	return a < b ? a : b;
}

ssize_t dhcp_snp_trust_intf_write(struct file *file, const char __user *buf, size_t count,
                                  loff_t *ppos)
{
	struct dhcp_snp_trust_table *t = nullptr;
	struct dhcp_snp_intf_node *node, *tmp;
	struct list_head members;
	char *kbuf = nullptr, *cursor, *tok, *mac_tok;
	u8 mac[ETH_ALEN];
	void *table = nullptr;
	ssize_t ret;
	int n = 0, limit, i = 0;

	(void)file;
	(void)ppos;
	ret = dhcp_snp_get_write_data(buf, count, &n, &table, sizeof(struct dhcp_snp_trust_entry),
	                              DHCP_SNP_TRUST_CHARS_PER_ENTRY, &kbuf);
	if (ret != static_cast<ssize_t>(count))
		return ret;
	t = static_cast<struct dhcp_snp_trust_table *>(table);
	if (!t || !kbuf) {
		kfree(t);
		kfree(kbuf);
		return -EINVAL;
	}

	limit = dhcp_snp_min(n, DHCP_SNP_TRUST_MAX);
	cursor = kbuf;
	while ((tok = dhcp_snp_strsep_data(&cursor, DHCP_SNP_TOKEN_DELIM)) != nullptr) {
		if (i >= limit)
			break;
		// A token that names no known device is dropped; the next token is
		// taken as a bridge name again.
		if (!dhcp_snp_find_dev_by_br_name(tok, &members))
			continue;
		mac_tok = dhcp_snp_strsep_data(&cursor, DHCP_SNP_TOKEN_DELIM);
		if (!mac_tok || !dhcp_snp_mac_check(mac_tok)) {
			dhcp_snp_free_dev_list(&members);
			ret = -EINVAL; // what was gathered before stays
			break;
		}
		dhcp_snp_mac_convert(mac_tok, mac);
		list_for_each_entry_safe(node, tmp, &members, list) {
			struct dhcp_snp_trust_entry *e;

			if (i >= limit)
				break;
			e = &t->entries[i++];
			std::memcpy(e->name, node->intf.name, IFNAMSIZ);
			std::memcpy(e->br_name, node->intf.br_name, IFNAMSIZ);
			e->ifindex = node->intf.ifindex;
			std::memcpy(e->server_mac, mac, ETH_ALEN);
			list_del(&node->list);
			kfree(node);
		}
		dhcp_snp_free_dev_list(&members);
	}

	t->count = i;
	kfree(dhcp_snp_trust_publish(t));
	kfree(kbuf);
	return ret;
}

ssize_t dhcp_snp_sercure_intf_write(struct file *file, const char __user *buf, size_t count,
                                    loff_t *ppos)
{
	struct dhcp_snp_sercure_table *t = nullptr;
	struct dhcp_snp_intf_node *node, *tmp;
	struct list_head members;
	char *kbuf = nullptr, *cursor, *tok;
	void *table = nullptr;
	ssize_t ret;
	int n = 0, limit, i = 0;

	(void)file;
	(void)ppos;
	ret = dhcp_snp_get_write_data(buf, count, &n, &table, sizeof(struct dhcp_snp_sercure_entry),
	                              DHCP_SNP_SERCURE_CHARS_PER_ENTRY, &kbuf);
	if (ret != static_cast<ssize_t>(count))
		return ret;
	t = static_cast<struct dhcp_snp_sercure_table *>(table);
	if (!t || !kbuf) {
		kfree(t);
		kfree(kbuf);
		return -EINVAL;
	}

	limit = dhcp_snp_min(n, DHCP_SNP_SERCURE_MAX);
	cursor = kbuf;
	while ((tok = dhcp_snp_strsep_data(&cursor, DHCP_SNP_TOKEN_DELIM)) != nullptr) {
		if (i >= limit)
			break;
		if (!dhcp_snp_find_dev_by_br_name(tok, &members))
			continue;
		// Only the wireless ports of the bridge are secure interfaces.
		list_for_each_entry_safe(node, tmp, &members, list) {
			if (i < limit && node->intf.is_wireless) {
				struct dhcp_snp_sercure_entry *e = &t->entries[i++];

				std::memcpy(e->name, node->intf.name, IFNAMSIZ);
				std::memcpy(e->br_name, node->intf.br_name, IFNAMSIZ);
				e->ifindex = node->intf.ifindex;
			}
			list_del(&node->list);
			kfree(node);
		}
	}

	t->count = i;
	kfree(dhcp_snp_sercure_publish(t));
	kfree(kbuf);
	return ret;
}
