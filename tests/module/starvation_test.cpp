// A flood of DISCOVERs from distinct MACs on a wireless port cannot starve
// the clients already bound: the table stops at 128 dynamic bindings, keeps
// the earlier ones, and the module's memory stays bounded.
#include <gtest/gtest.h>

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
		ASSERT_EQ(sim::join_bridge("ra0", "br-lan_1"), 0);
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

} // namespace
