// Whole-host state: the stat line and reset.
#include <gtest/gtest.h>

#include "sim/sim.h"

namespace {

// Registers one of each thing the simulator tracks, checks that the stat line counts them, then
// resets and checks that the counts, clock, devices, port ids and armed failures are back at their
// start. The callbacks do no work, since only their registration is under test.
unsigned int accept_all(void *, struct sk_buff *, const struct nf_hook_state *)
{
	return NF_ACCEPT;
}

int ignore(struct notifier_block *, unsigned long, void *)
{
	return NOTIFY_DONE;
}

void nothing(struct timer_list *) {}

const struct proc_ops kNoOps = {};

} // namespace

TEST(Control, StatReportsAndResetForgets)
{
	sim::reset();
	struct nf_hook_ops hook = {.hook = accept_all,
	                           .pf = NFPROTO_BRIDGE,
	                           .hooknum = NF_BR_PRE_ROUTING,
	                           .priority = -240};
	struct notifier_block nb = {ignore, nullptr, 0};
	struct genl_family family = {};
	family.id = 27;
	struct timer_list timer = {};
	ASSERT_EQ(nf_register_net_hook(&init_net, &hook), 0);
	ASSERT_EQ(register_netdevice_notifier(&nb), 0);
	ASSERT_EQ(genl_register_family(&family), 0);
	timer_setup(&timer, nothing, 0);
	// The expiry is absolute, and the clock is later set only to 77, so the timer is still pending
	// when it is counted.
	mod_timer(&timer, 100);
	struct proc_dir_entry *dir = proc_mkdir("dhcp_snp", nullptr);
	ASSERT_NE(proc_create_data("dhcp_snp_table", 0x644, dir, &kNoOps, nullptr), nullptr);
	void *block = kmalloc(10, GFP_KERNEL);
	ASSERT_EQ(sim::add_device({.name = "eth0"}), 0);
	sim::set_jiffies(77);
	EXPECT_EQ(sim::socket_open({}), 1000u);

	sim::Stat s = sim::stat();
	// Only the kmalloc block counts as an allocation; the proc entries and the device don't.
	EXPECT_EQ(s.allocs, 1);
	EXPECT_EQ(s.hook, 1);
	EXPECT_EQ(s.notifier, 1);
	EXPECT_EQ(s.genl, 1);
	EXPECT_EQ(s.timers, 1);
	// The directory and the file inside it.
	EXPECT_EQ(s.proc, 2);

	// These three failures are left unspent, so only the reset can disarm them.
	sim::fail_alloc(1);
	sim::fail_user();
	sim::fail_notifier(-5);
	sim::reset();
	s = sim::stat();
	EXPECT_EQ(s.allocs, 0);
	EXPECT_EQ(s.hook, 0);
	EXPECT_EQ(s.notifier, 0);
	EXPECT_EQ(s.genl, 0);
	EXPECT_EQ(s.timers, 0);
	EXPECT_EQ(s.proc, 0);
	EXPECT_EQ(jiffies.load(), 0u);
	EXPECT_EQ(sim::find_device("eth0"), nullptr);
	EXPECT_EQ(sim::socket_open({}), 1000u) << "port ids start again";

	// Armed failures are gone too.
	void *fresh = kmalloc(10, GFP_KERNEL);
	EXPECT_NE(fresh, nullptr);
	char out[1];
	const char in[1] = {'x'};
	// copy_to_user returns the number of bytes not copied, so 0 is success.
	EXPECT_EQ(copy_to_user(out, in, 1), 0u);
	EXPECT_EQ(register_netdevice_notifier(&nb), 0);
	EXPECT_EQ(unregister_netdevice_notifier(&nb), 0);

	// The registrations made before the reset can be undone harmlessly.
	nf_unregister_net_hook(&init_net, &hook);
	// The reset already dropped the family, so there is nothing left to find.
	EXPECT_EQ(genl_unregister_family(&family), -ENOENT);
	kfree(block);
	kfree(fresh);
	EXPECT_EQ(sim::live_allocations(), 0);
	sim::advance(1000);
	sim::reset();
}
