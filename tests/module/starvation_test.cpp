// A flood of DISCOVERs from distinct MACs on a wireless port cannot starve
// the clients already bound: the table stops at 128 dynamic bindings, keeps
// the earlier ones, and the module's memory stays bounded. Nor can it keep a
// new client out: the server's ACK for it takes the place of the oldest
// binding that no server acknowledged.
#include <gtest/gtest.h>

#include <cstring>

#include "binding/dhcp_snp_binding.h"
#include "frames.h"
#include "module_fixture.h"

namespace {

class Starvation : public LoadedModule {
protected:
	void AddDevices() override
	{
		add_dev("br-lan_1", 2);
		add_dev("ra0", 3, true);
		add_dev("eth1", 4);
		ASSERT_EQ(sim::join_bridge("ra0", "br-lan_1"), 0);
		ASSERT_EQ(sim::join_bridge("eth1", "br-lan_1"), 0);
	}
};

frames::Mac flood_mac(unsigned i)
{
	return {0x00, 0x77, static_cast<u8>(i >> 16), static_cast<u8>(i >> 8), static_cast<u8>(i),
	        0x01};
}

TEST_F(Starvation, TenThousandClientsNeverPassTheLimitAndTheFirstStay)
{
	long most_allocations = 0;
	for (unsigned i = 0; i < 10000; i++) {
		frames::DhcpFrame discover;
		discover.chaddr = flood_mac(i);
		discover.msg_type(1).hostname("flood");
		ASSERT_EQ(inject("ra0", discover.build()), NF_ACCEPT);
		ASSERT_LE(dhcp_snp_dyn_num, DHCP_SNP_MAX_DYN);
		most_allocations = std::max(most_allocations, sim::live_allocations());
		if (i % 500 == 0)
			events(); // a listener that keeps up
	}
	EXPECT_EQ(dhcp_snp_dyn_num, DHCP_SNP_MAX_DYN);
	for (unsigned i = 0; i < DHCP_SNP_MAX_DYN; i++)
		EXPECT_TRUE(stored_binding(flood_mac(i)).has_value())
		    << "binding " << i << " was displaced";
	EXPECT_FALSE(stored_binding(flood_mac(DHCP_SNP_MAX_DYN)).has_value());
	// The bindings, the module's fixed allocations and nothing that grows with the flood.
	EXPECT_LE(most_allocations, DHCP_SNP_MAX_DYN + 16);
}

TEST_F(Starvation, AnAcknowledgedClientFindsAPlaceInAFullTable)
{
	const frames::Mac newcomer{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
	const frames::Ip4 address{192, 168, 1, 10};
	for (unsigned i = 0; i < 200; i++) {
		frames::DhcpFrame discover;
		discover.chaddr = flood_mac(i);
		discover.msg_type(1);
		ASSERT_EQ(inject("ra0", discover.build()), NF_ACCEPT);
		sim::advance(1); // the first flooded binding expires first
	}
	ASSERT_EQ(dhcp_snp_dyn_num, DHCP_SNP_MAX_DYN);

	frames::DhcpFrame discover;
	discover.chaddr = newcomer;
	discover.msg_type(1);
	ASSERT_EQ(inject("ra0", discover.build()), NF_ACCEPT);
	EXPECT_FALSE(stored_binding(newcomer).has_value()) << "a DISCOVER finds no place";
	events();

	frames::DhcpFrame ack;
	ack.src = frames::Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	ack.chaddr = newcomer;
	ack.yiaddr = address;
	ack.msg_type(5).lease(3600);
	ASSERT_EQ(inject("eth1", ack.build()), NF_ACCEPT);

	auto b = stored_binding(newcomer);
	ASSERT_TRUE(b.has_value());
	EXPECT_EQ(std::memcmp(&b->ip, address.data(), 4), 0);
	EXPECT_FALSE(stored_binding(flood_mac(0)).has_value())
	    << "the oldest pending binding stays";
	EXPECT_TRUE(stored_binding(flood_mac(1)).has_value());
	EXPECT_EQ(dhcp_snp_dyn_num, DHCP_SNP_MAX_DYN);
	const auto ev = events();
	ASSERT_EQ(ev.size(), 2u);
	EXPECT_EQ(ev[0].cmd, DHCP_SNP_CMD_CLIENT_DEL);
	EXPECT_EQ(std::memcmp(client_of(ev[0]).mac, flood_mac(0).data(), ETH_ALEN), 0);
	EXPECT_EQ(ev[1].cmd, DHCP_SNP_CMD_CLIENT_ADD);
}

} // namespace
