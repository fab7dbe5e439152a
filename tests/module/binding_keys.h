// Keys for the binding operations and views of the stored table, shared by
// the binding, listing and netlink tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_entry.h"
#include "frames.h"

namespace binding_test {

inline u32 ip_of(const frames::Ip4 &ip)
{
	u32 v;
	std::memcpy(&v, ip.data(), sizeof v);
	return v;
}

// A client MAC whose last byte (and so its bucket) is given.
inline frames::Mac mac_of(unsigned i, u8 tag = 0x10)
{
	return {
	    0x02, tag, 0x00, static_cast<u8>(i >> 16), static_cast<u8>(i >> 8), static_cast<u8>(i)};
}

struct Key {
	dhcp_snp_entry e{};

	Key(const frames::Mac &mac, u16 type)
	{
		std::memcpy(e.mac, mac.data(), ETH_ALEN);
		e.type = type;
	}
	Key &ip(const frames::Ip4 &a)
	{
		e.ip = ip_of(a);
		return *this;
	}
	Key &expires(u32 t)
	{
		e.expires = t;
		return *this;
	}
	Key &ifindex(u32 i)
	{
		e.ifindex = i;
		return *this;
	}
	Key &dev(const char *name)
	{
		std::strncpy(e.dev_name, name, sizeof e.dev_name);
		return *this;
	}
	Key &host(const char *t)
	{
		std::strncpy(e.host_name, t, sizeof e.host_name - 1);
		return *this;
	}
	Key &uid(const char *t)
	{
		std::strncpy(e.uid, t, sizeof e.uid - 1);
		return *this;
	}
	Key &vendor(const char *t)
	{
		std::strncpy(e.vender_id, t, sizeof e.vender_id - 1);
		return *this;
	}
	Key &params(const std::vector<u8> &codes)
	{
		std::memcpy(e.param_list, codes.data(), codes.size());
		return *this;
	}
	Key &acked(u8 a)
	{
		e.acked = a;
		return *this;
	}

	// The operations take the key by pointer and may complete it in place,
	// so each call works on a fresh copy.
	int insert() const
	{
		dhcp_snp_entry k = e;
		return dhcp_snp_anti_attack_insert(&k);
	}
	void update() const
	{
		dhcp_snp_entry k = e;
		dhcp_snp_anti_attack_update(&k);
	}
	void del() const
	{
		dhcp_snp_entry k = e;
		dhcp_snp_anti_attack_del_ipmac(&k);
	}
	int match() const { return dhcp_snp_anti_attack_match(&e); }
};

// Every stored entry in walk order (bucket 0 to 15, each in list order).
inline std::vector<dhcp_snp_entry> table_snapshot()
{
	std::vector<dhcp_snp_entry> out;
	spin_lock_bh(&hash_lock);
	for (auto &bucket : dhcp_snp_hash) {
		dhcp_snp_entry *e;
		list_for_each_entry(e, &bucket, list)
			out.push_back(*e);
	}
	spin_unlock_bh(&hash_lock);
	return out;
}

struct Census {
	int dynamic = 0;
	int statics = 0;
	int ip_zero = 0;
	int wrong_bucket = 0;
	int duplicate_macs = 0;
};

// What the table holds, counted from its contents.
inline Census census()
{
	Census c;
	std::vector<std::string> macs;
	spin_lock_bh(&hash_lock);
	for (unsigned i = 0; i < DHCP_SNP_HASH_SIZE; i++) {
		dhcp_snp_entry *e;
		list_for_each_entry(e, &dhcp_snp_hash[i], list) {
			(e->type == DHCP_SNP_TYPE_DYNAMIC ? c.dynamic : c.statics)++;
			c.ip_zero += e->ip == 0;
			c.wrong_bucket += dhcp_snp_hash_index(e->mac) != i;
			macs.emplace_back(reinterpret_cast<const char *>(e->mac), ETH_ALEN);
		}
	}
	spin_unlock_bh(&hash_lock);
	std::sort(macs.begin(), macs.end());
	c.duplicate_macs = static_cast<int>(macs.end() - std::unique(macs.begin(), macs.end()));
	return c;
}

// The counters agree with the contents and every MAC is stored once, in its bucket.
#define EXPECT_TABLE_CONSISTENT()                                                                  \
	do {                                                                                       \
		binding_test::Census c_ = binding_test::census();                                  \
		EXPECT_EQ(dhcp_snp_dyn_num, c_.dynamic);                                           \
		EXPECT_EQ(g_ip_zero_num, c_.ip_zero);                                              \
		EXPECT_EQ(c_.wrong_bucket, 0);                                                     \
		EXPECT_EQ(c_.duplicate_macs, 0);                                                   \
	} while (0)

} // namespace binding_test
