// A loaded module on a fresh simulated host, and small helpers the module's
// tests share: devices, frames, control files and the events a listener got.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_main.h"
#include "frames.h"
#include "message.h"
#include "netlink/dhcp_snp_netlink.h"
#include "sim/sim.h"

// One event as a listener received it.
struct ReceivedEvent {
	u32 len;                // netlink message length
	u8 cmd;                 // generic netlink command
	u16 attr_type;          // type of the one attribute
	std::vector<u8> record; // the attribute's payload
};

static inline std::vector<ReceivedEvent> decode_events(const std::vector<std::vector<u8>> &msgs)
{
	std::vector<ReceivedEvent> out;
	for (const auto &m : msgs) {
		const nlformat::Message msg = nlformat::decode_message(m);
		ReceivedEvent ev{};
		ev.len = msg.len;
		ev.cmd = msg.cmd;
		ev.attr_type = msg.attr_type;
		ev.record.assign(msg.payload.begin(), msg.payload.end());
		out.push_back(ev);
	}
	return out;
}

static inline dhcp_snp_client_msg client_of(const ReceivedEvent &ev)
{
	dhcp_snp_client_msg msg{};
	std::memcpy(&msg, ev.record.data(), std::min(sizeof msg, ev.record.size()));
	return msg;
}

// A copy of the stored binding of mac, of either type, taken under hash_lock.
static inline std::optional<dhcp_snp_entry> stored_binding(const frames::Mac &mac)
{
	dhcp_snp_entry key{};
	std::memcpy(key.mac, mac.data(), ETH_ALEN);
	key.type = DHCP_SNP_TYPE_ANY;
	std::optional<dhcp_snp_entry> out;
	spin_lock_bh(&hash_lock);
	if (const dhcp_snp_entry *e = dhcp_snp_anti_attack_find(&key))
		out = *e;
	spin_unlock_bh(&hash_lock);
	return out;
}

// A device registered, brought up and made a port of bridge (no module
// needed: before load, the notifier's replay reports it).
static inline void add_port(const std::string &name, int ifindex, const std::string &bridge,
                            bool wireless = false)
{
	sim::DeviceSpec desc;
	desc.name = name;
	desc.ifindex = ifindex;
	desc.wireless = wireless;
	ASSERT_EQ(sim::add_device(desc), 0);
	ASSERT_EQ(sim::set_up(name), 0);
	ASSERT_EQ(sim::join_bridge(name, bridge), 0);
}

// The module loaded on a host whose devices AddDevices() registers first;
// unloading it at the end must leave no allocation behind.
class LoadedModule : public ::testing::Test {
protected:
	virtual void AddDevices() {}

	void SetUp() override
	{
		sim::reset();
		AddDevices();
		ASSERT_EQ(init_module(), 0);
		listener = sim::socket_open({.join_group = true});
	}

	void TearDown() override
	{
		cleanup_module();
		EXPECT_EQ(sim::live_allocations(), 0) << "allocations left after unload";
		sim::reset();
	}

	static void add_dev(const std::string &name, int ifindex, bool wireless = false,
	                    frames::Mac mac = {})
	{
		sim::DeviceSpec desc;
		desc.name = name;
		desc.ifindex = ifindex;
		desc.wireless = wireless;
		desc.mac = mac;
		ASSERT_EQ(sim::add_device(desc), 0);
		ASSERT_EQ(sim::set_up(name), 0);
	}

	static unsigned int inject(const std::string &dev, const std::vector<u8> &frame)
	{
		return sim::inject_frame(dev, frame);
	}

	// Events received by the group listener since the last call.
	std::vector<ReceivedEvent> events() { return decode_events(sim::socket_recv(listener)); }

	u32 listener = 0;
};
