// A loaded module on a small simulated router for the packet-inspection tests:
// bridge br-lan_1 (label 1) with the wireless port ra0 and the wired port eth1
// toward the DHCP server, and bridge br-lan_2 (label 2) with the wired port
// eth2. Helpers set the switches, the escape time and the trust tables
// directly and take copies of the binding table and the server list.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_entry.h"
#include "frames.h"
#include "inspect/dhcp_snp_hook.h"
#include "inspect/dhcp_snp_server.h"
#include "module_fixture.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "trust/dhcp_snp_trust.h"

namespace inspect_test {

using frames::Ip4;
using frames::Mac;

inline const Mac kRa0Mac{0x02, 0x00, 0x00, 0x00, 0x01, 0x02};
inline const Mac kEth1Mac{0x02, 0x00, 0x00, 0x00, 0x01, 0x03};
inline const Mac kEth2Mac{0x02, 0x00, 0x00, 0x00, 0x01, 0x05};
inline const Mac kClient{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
inline const Mac kClient2{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x6f};
inline const Mac kServer{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline const Mac kServer2{0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
inline const Ip4 kClientIp{192, 168, 1, 10};
inline const Ip4 kServerIp{192, 168, 1, 1};
inline const Ip4 kMask{255, 255, 255, 0};
inline const Mac kBroadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

constexpr int kBr1 = 1, kRa0 = 2, kEth1 = 3, kBr2 = 4, kEth2 = 5;

// Where injected frames are split into head and fragment (bytes behind the
// Ethernet header); none: linear. The split run (tests/module/split) sets it
// for each of its rounds.
inline std::optional<unsigned int> frame_split;

inline u32 ip_word(const Ip4 &ip)
{
	u32 v;
	std::memcpy(&v, ip.data(), sizeof v);
	return v;
}

// The stored record of one learned server, without its link.
using Server = dhcp_snp_server_rec;

class InspectHost : public LoadedModule {
protected:
	// Tick at which the module is loaded; a fixture may move it before SetUp.
	u32 load_at = 0;

	void SetUp() override
	{
		LoadedModule::SetUp();
		sim::split_frames(frame_split);
	}

	void AddDevices() override
	{
		sim::set_jiffies(load_at);
		add_dev("br-lan_1", kBr1);
		add_dev("ra0", kRa0, true, kRa0Mac);
		add_dev("eth1", kEth1, false, kEth1Mac);
		add_dev("br-lan_2", kBr2);
		add_dev("eth2", kEth2, false, kEth2Mac);
		ASSERT_EQ(sim::join_bridge("ra0", "br-lan_1"), 0);
		ASSERT_EQ(sim::join_bridge("eth1", "br-lan_1"), 0);
		ASSERT_EQ(sim::join_bridge("eth2", "br-lan_2"), 0);
	}

	// Enforcement applies from now on.
	static void end_escape() { dhcp_snp_filter_begin_time = jiffies; }
	static void set_checks(int ip, int arp)
	{
		dhcp_snp_ip_check = ip;
		dhcp_snp_arp_check = arp;
	}

	// Replace the secure-interface table with the given ports.
	static void set_secure(const std::vector<std::string> &ports)
	{
		auto *t = static_cast<dhcp_snp_sercure_table *>(kmalloc(
		    sizeof(dhcp_snp_sercure_table) + ports.size() * sizeof(dhcp_snp_sercure_entry),
		    GFP_KERNEL));
		ASSERT_NE(t, nullptr);
		std::memset(t, 0, sizeof(*t) + ports.size() * sizeof(dhcp_snp_sercure_entry));
		for (const auto &name : ports) {
			auto &e = t->entries[t->count++];
			std::strncpy(e.name, name.c_str(), IFNAMSIZ - 1);
			std::strcpy(e.br_name, "br-lan_1");
			e.ifindex = sim::find_device(name)->ifindex;
		}
		kfree(dhcp_snp_sercure_publish(t));
	}

	// Replace the trusted-server table with (port, server MAC) pairs.
	static void set_trusted(const std::vector<std::pair<std::string, Mac>> &pairs)
	{
		auto *t = static_cast<dhcp_snp_trust_table *>(kmalloc(
		    sizeof(dhcp_snp_trust_table) + pairs.size() * sizeof(dhcp_snp_trust_entry),
		    GFP_KERNEL));
		ASSERT_NE(t, nullptr);
		std::memset(t, 0, sizeof(*t) + pairs.size() * sizeof(dhcp_snp_trust_entry));
		for (const auto &[name, mac] : pairs) {
			auto &e = t->entries[t->count++];
			std::strncpy(e.name, name.c_str(), IFNAMSIZ - 1);
			e.ifindex = sim::find_device(name)->ifindex;
			std::memcpy(e.server_mac, mac.data(), ETH_ALEN);
		}
		spin_lock_bh(&trust_lock);
		std::swap(t, dhcp_snp_trust_tab);
		spin_unlock_bh(&trust_lock);
		kfree(t);
	}

	static int stored_bindings()
	{
		int n = 0;
		spin_lock_bh(&hash_lock);
		for (auto &head : dhcp_snp_hash)
			for (list_head *p = head.next; p != &head; p = p->next)
				n++;
		spin_unlock_bh(&hash_lock);
		return n;
	}

	static void add_static(const Mac &mac, const Ip4 &ip)
	{
		dhcp_snp_entry key{};
		std::memcpy(key.mac, mac.data(), ETH_ALEN);
		key.ip = ip_word(ip);
		key.type = DHCP_SNP_TYPE_STATIC;
		ASSERT_EQ(dhcp_snp_anti_attack_insert(&key), 1);
	}

	// The learned servers, newest first.
	static std::vector<Server> servers()
	{
		std::vector<Server> out;
		spin_lock_bh(&server_list_lock);
		for (list_head *p = dhcp_snp_server.next; p != &dhcp_snp_server; p = p->next) {
			Server rec;
			std::memcpy(&rec, &list_entry(p, dhcp_snp_server_node, list)->rec,
			            sizeof rec);
			out.push_back(rec);
		}
		spin_unlock_bh(&server_list_lock);
		return out;
	}

	// The binding table, the counters and the server list, to show that a
	// frame changed nothing.
	struct Snapshot {
		int bindings;
		s32 dyn;
		s32 ip_zero;
		size_t servers;
		bool operator==(const Snapshot &) const = default;
	};
	static Snapshot snapshot()
	{
		spin_lock_bh(&hash_lock);
		s32 dyn = dhcp_snp_dyn_num, zero = g_ip_zero_num;
		spin_unlock_bh(&hash_lock);
		return {stored_bindings(), dyn, zero, servers().size()};
	}

	// A DISCOVER from kClient on ra0 (an address-less binding), events taken.
	void bind_client(const Mac &mac = kClient)
	{
		frames::DhcpFrame f;
		f.chaddr = mac;
		f.msg_type(1);
		ASSERT_EQ(inject("ra0", f.build()), NF_ACCEPT);
		ASSERT_TRUE(stored_binding(mac).has_value());
		events();
	}
};

inline Server server_of(const ReceivedEvent &ev)
{
	Server rec{};
	std::memcpy(&rec, ev.record.data(), std::min(sizeof rec, ev.record.size()));
	return rec;
}

inline std::string text(const char *field, size_t width)
{
	return std::string(field, strnlen(field, width));
}
#define TEXT(f) inspect_test::text((f), sizeof(f))

} // namespace inspect_test
