// Filling a key; the MAC comparison is inline in the header (packet path).
#include "core/dhcp_snp_entry.h"

#include <cstring>

void dhcp_snp_push_dhcp_data(struct dhcp_snp_entry *entry, u32 ip, u32 ifindex,
                             const char *dev_name, u16 type, u32 expires, const u8 *mac)
{
	if (!entry || !mac)
		return;
	std::memcpy(entry->mac, mac, ETH_ALEN);
	entry->ip = ip;
	entry->ifindex = ifindex;
	entry->type = type;
	entry->expires = expires;
	if (dev_name)
		std::memcpy(entry->dev_name, dev_name, IFNAMSIZ);
}
