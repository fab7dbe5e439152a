// Binding aging: which bindings a run removes, across the wrap of the tick
// counter, and when the next run comes.
#include <cstring>
#include <vector>

#include "binding/dhcp_snp_aging.h"
#include "binding_keys.h"
#include "module_fixture.h"

namespace {

using binding_test::Key;
using binding_test::mac_of;

// Checks the aging run on a loaded module, first by setting the tick and calling the timer handler
// directly, then by letting simulated time reach the timer's own runs. Inserts raise events as
// well, so events() is called to drain them before the run whose events are counted.
class BindingAging : public LoadedModule {};

// Due means strictly before the run's tick, judged by the signed distance. A run at 100 is 200
// ticks after 0xffffff9c (100 before the wrap), so that binding goes, although its number is
// larger.
TEST_F(BindingAging, ARunRemovesDynamicBindingsDueBeforeItsStart)
{
	struct Case {
		const char *what;
		u32 now;     // tick at which the run starts
		u32 expires; // of the dynamic binding
		bool stays;
	} cases[] = {
	    {"due at the run's tick", 1000, 1000, true},
	    {"due one tick later", 1000, 1001, true},
	    {"due one tick earlier", 1000, 999, false},
	    {"due 100 after the wrap, run 100 before it", 0xffffff9cu, 100, true},
	    {"due 100 before the wrap, run 100 after it", 100, 0xffffff9cu, false},
	    {"due at the wrap, run at the wrap", 0, 0, true},
	};
	unsigned i = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		frames::Mac dyn = mac_of(++i);
		frames::Mac old_static = mac_of(0x100 + i);  // same bucket
		frames::Mac zero_static = mac_of(0x200 + i); // same bucket
		ASSERT_EQ(Key(dyn, DHCP_SNP_TYPE_DYNAMIC).expires(c.expires).insert(), 1);
		// One tick before the run, an expiry that would remove a dynamic binding; with now at 0 it
		// wraps to 0xffffffff. A static one must stay.
		ASSERT_EQ(Key(old_static, DHCP_SNP_TYPE_STATIC).expires(c.now - 1).insert(), 1);
		ASSERT_EQ(Key(zero_static, DHCP_SNP_TYPE_STATIC).insert(), 1);
		events();
		s32 ip_zero = g_ip_zero_num;

		sim::set_jiffies(c.now);
		dhcp_snp_aging_timer_handler(0);

		EXPECT_EQ(stored_binding(dyn).has_value(), c.stays);
		EXPECT_TRUE(stored_binding(old_static));
		EXPECT_TRUE(stored_binding(zero_static));
		std::vector<ReceivedEvent> evs = events();
		ASSERT_EQ(evs.size(), c.stays ? 0u : 1u);
		if (!c.stays) {
			EXPECT_EQ(evs[0].cmd, DHCP_SNP_CMD_CLIENT_DEL);
			EXPECT_EQ(evs[0].len, 280u);
			EXPECT_EQ(std::memcmp(client_of(evs[0]).mac, dyn.data(), ETH_ALEN), 0);
			EXPECT_EQ(g_ip_zero_num, ip_zero - 1); // it was address-less
		}
		EXPECT_TABLE_CONSISTENT();
		// Empties the table so that the next case's run meets its own three bindings and nothing
		// older.
		dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
		events();
	}
}

TEST_F(BindingAging, RunsComeEvery7500TicksAfterTheFirstAt5000)
{
	// Loaded at tick 0: runs at 5000, 12500, 20000.
	frames::Mac mac = mac_of(1);
	ASSERT_EQ(Key(mac, DHCP_SNP_TYPE_DYNAMIC).expires(12500).insert(), 1);
	ASSERT_EQ(Key(mac_of(2), DHCP_SNP_TYPE_DYNAMIC).expires(4999).insert(), 1);
	events();

	sim::advance(5000);
	EXPECT_FALSE(stored_binding(mac_of(2)));
	EXPECT_TRUE(stored_binding(mac));
	// Reaches tick 19999, one short of the third run. The second run has passed at 12500, exactly
	// the binding's expiry, which is not yet due.
	sim::advance(7500 + 7499);
	EXPECT_TRUE(stored_binding(mac)); // the run at 12500 starts at its expiry
	sim::advance(1);
	EXPECT_FALSE(stored_binding(mac));

	std::vector<ReceivedEvent> evs = events();
	ASSERT_EQ(evs.size(), 2u);
	// Byte 5 is the last byte of the MAC: binding 2 went at 5000, binding 1 at 20000.
	EXPECT_EQ(evs[0].record[5], 2);
	EXPECT_EQ(evs[1].record[5], 1);
	EXPECT_EQ(dhcp_snp_dyn_num, 0);
}

TEST_F(BindingAging, RemovalWithoutMemoryForTheEventStillRemoves)
{
	ASSERT_EQ(Key(mac_of(1), DHCP_SNP_TYPE_DYNAMIC).expires(10).insert(), 1);
	events();
	sim::set_jiffies(100);
	// The first allocation of the run is the one for the delete event, so the event is lost and
	// the removal is not.
	sim::fail_alloc(1);
	dhcp_snp_aging_timer_handler(0);
	sim::clear_failures();
	EXPECT_FALSE(stored_binding(mac_of(1)));
	EXPECT_TRUE(events().empty());
	EXPECT_TABLE_CONSISTENT();
}

} // namespace
