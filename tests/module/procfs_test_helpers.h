// Helpers of the control-file and start-up tests: bindings put straight into
// the table, and a sorted snapshot of what the table holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_entry.h"
#include "frames.h"
#include "inspect/dhcp_snp_server.h"
#include "platform/platform.h"

namespace procfs_test {

// One stored binding as the tests compare it.
struct Binding {
	std::string mac; // aa:bb:cc:dd:ee:ff
	std::string ip;  // dotted
	u16 type;

	bool operator==(const Binding &) const = default;
	bool operator<(const Binding &o) const
	{
		return std::tie(mac, type, ip) < std::tie(o.mac, o.type, o.ip);
	}
};

inline std::string mac_text(const u8 *mac)
{
	char buf[18];
	std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
	              mac[3], mac[4], mac[5]);
	return buf;
}

inline std::string ip_text(u32 ip_be)
{
	u8 b[4];
	std::memcpy(b, &ip_be, 4);
	char buf[16];
	std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
	return buf;
}

// Every stored binding, sorted.
inline std::vector<Binding> bindings()
{
	std::vector<Binding> out;
	struct dhcp_snp_entry *e;

	spin_lock_bh(&hash_lock);
	for (int i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		list_for_each_entry(e, &dhcp_snp_hash[i], list)
			out.push_back({mac_text(e->mac), ip_text(e->ip), e->type});
	}
	spin_unlock_bh(&hash_lock);
	std::sort(out.begin(), out.end());
	return out;
}

// Put a binding into the table as the packet path or the static file would;
// true when it was stored.
inline bool insert_binding(const std::string &mac, const std::string &ip, u16 type,
                           const char *dev = "eth1")
{
	struct dhcp_snp_entry key;
	char dev_name[IFNAMSIZ] = {};
	auto m = frames::parse_mac(mac);
	auto a = frames::parse_ip(ip);
	u32 ip_be;

	if (!m || !a)
		return false;
	std::strncpy(dev_name, dev, IFNAMSIZ - 1);
	std::memcpy(&ip_be, a->data(), 4);
	std::memset(&key, 0, sizeof key);
	u32 expires = type == DHCP_SNP_TYPE_DYNAMIC ? static_cast<u32>(jiffies) + 225000 : 0;
	dhcp_snp_push_dhcp_data(&key, ip_be, type == DHCP_SNP_TYPE_DYNAMIC ? 1 : 0,
	                        type == DHCP_SNP_TYPE_DYNAMIC ? dev_name : nullptr, type, expires,
	                        m->data());
	return dhcp_snp_anti_attack_insert(&key) == 1;
}

// One learned server as the server listing shows it.
struct ServerRow {
	frames::Mac mac;
	frames::Ip4 ip;
	const char *mask;
	const char *vlan;
};

// Put a learned server at the front of the list, as server learning does.
inline void add_server(const ServerRow &row)
{
	auto *node =
	    static_cast<dhcp_snp_server_node *>(kmalloc(sizeof(dhcp_snp_server_node), GFP_KERNEL));
	ASSERT_NE(node, nullptr);
	std::memset(node, 0, sizeof *node);
	std::memcpy(node->rec.mac, row.mac.data(), ETH_ALEN);
	std::memcpy(&node->rec.server_ip, row.ip.data(), 4);
	std::strncpy(node->rec.mask_str, row.mask, sizeof node->rec.mask_str - 1);
	std::strncpy(node->rec.vlan, row.vlan, sizeof node->rec.vlan - 1);
	spin_lock_bh(&server_list_lock);
	list_add(&node->list, &dhcp_snp_server);
	spin_unlock_bh(&server_list_lock);
}

inline Binding dyn(const std::string &mac, const std::string &ip)
{
	return {mac, ip, DHCP_SNP_TYPE_DYNAMIC};
}
inline Binding sta(const std::string &mac, const std::string &ip)
{
	return {mac, ip, DHCP_SNP_TYPE_STATIC};
}

inline std::vector<Binding> sorted(std::vector<Binding> v)
{
	std::sort(v.begin(), v.end());
	return v;
}

} // namespace procfs_test
