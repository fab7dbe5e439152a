// Module start-up and shutdown: the state a load leaves, a failure at every
// step releasing everything, and the delete events of the unload.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "binding/dhcp_snp_aging.h"
#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_main.h"
#include "inspect/dhcp_snp_hook.h"
#include "inspect/dhcp_snp_server.h"
#include "intf/dhcp_snp_intf.h"
#include "intf/dhcp_snp_join.h"
#include "intf/dhcp_snp_netdev.h"
#include "module_fixture.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "procfs_test_helpers.h"
#include "sim/sim.h"
#include "trust/dhcp_snp_trust.h"

namespace {

using procfs_test::insert_binding;

const std::vector<std::string> kFiles = {
    "dhcp_snp_table",     "dhcp_snp_server",   "dhcp_snp_trust_intf", "dhcp_snp_sercure_intf",
    "dhcp_snp_arp_check", "dhcp_snp_ip_check", "dhcp_snp_escap_time", "dhcp_snp_static_ipmac",
    "dhcp_snp_del_ipmac", "dhcp_snp_enable",
};

// Nothing of the module is left on the host, and its handles say so.
void expect_nothing_left()
{
	sim::Stat s = sim::stat();
	EXPECT_EQ(s.allocs, 0);
	EXPECT_EQ(s.hook, 0);
	EXPECT_EQ(s.notifier, 0);
	EXPECT_EQ(s.genl, 0);
	EXPECT_EQ(s.timers, 0);
	EXPECT_EQ(s.proc, 0);
	EXPECT_FALSE(sim::proc_dir_exists(DHCP_SNP_PROC_DIR));
	EXPECT_EQ(dhcp_snp_hook_has_reg, 0);
	EXPECT_EQ(dhcp_snp_notifier_reg, 0);
	EXPECT_EQ(dhcp_snp_proc_created, 0);
	EXPECT_EQ(dhcp_snp_cachep, nullptr);
	EXPECT_EQ(dhcp_snp_aging_timer, nullptr);
	EXPECT_EQ(dhcp_snp_join_timer, nullptr);
	EXPECT_EQ(dhcp_snp_server_timer, nullptr);
	EXPECT_EQ(intf_table, nullptr);
	EXPECT_EQ(dhcp_snp_trust_tab, nullptr);
	EXPECT_EQ(dhcp_snp_sercure_tab, nullptr);
}

size_t count_of(const std::string &text, const std::string &word)
{
	size_t n = 0;
	for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1))
		n++;
	return n;
}

class Startup : public ::testing::Test {
protected:
	void SetUp() override { sim::reset(); }
	void TearDown() override
	{
		cleanup_module();
		EXPECT_EQ(sim::live_allocations(), 0);
		sim::reset();
	}
};

// The defaults are relative to the tick of the load, also across the wrap.
TEST_F(Startup, LoadLeavesDefaultsRelativeToTheLoadTick)
{
	const u32 starts[] = {0, 123456, 0xfffffff0u};
	for (u32 start : starts) {
		SCOPED_TRACE(start);
		sim::reset();
		sim::set_jiffies(start);
		ASSERT_EQ(init_module(), 0);

		EXPECT_EQ(dhcp_snp_ip_check, 0);
		EXPECT_EQ(dhcp_snp_arp_check, 0);
		EXPECT_EQ(dhcp_snp_escap_time, 40);
		EXPECT_EQ(dhcp_snp_enable, 1);
		EXPECT_EQ(dhcp_snp_escap_base_time, start);
		EXPECT_EQ(dhcp_snp_filter_begin_time, start + 600000u);
		EXPECT_TRUE(dhcp_snp_in_escape());

		EXPECT_EQ(sim::hooks_registered(), 1);
		EXPECT_EQ(dhcp_snp_hook_has_reg, 1);
		EXPECT_TRUE(sim::notifier_registered());
		EXPECT_EQ(dhcp_snp_notifier_reg, 1);
		EXPECT_EQ(sim::families_registered(), 1);
		EXPECT_EQ(dhcp_snp_proc_created, 1);

		struct {
			timer_list *timer;
			void (*handler)(struct timer_list *);
		} const timers[] = {
		    {dhcp_snp_aging_timer, dhcp_snp_aging_timer_handler},
		    {dhcp_snp_join_timer, dhcp_snp_join_timer_handler},
		    {dhcp_snp_server_timer, dhcp_snp_server_timer_handler},
		};
		EXPECT_EQ(sim::pending_timers(), 3);
		for (const auto &t : timers) {
			ASSERT_NE(t.timer, nullptr);
			EXPECT_EQ(t.timer->function, t.handler);
			EXPECT_EQ(static_cast<u32>(t.timer->expires), start + 5000u);
		}

		ASSERT_NE(intf_table, nullptr);
		EXPECT_EQ(intf_table->capacity, 8);
		EXPECT_EQ(intf_table->count, 0);
		ASSERT_NE(dhcp_snp_trust_tab, nullptr);
		ASSERT_NE(dhcp_snp_sercure_tab, nullptr);

		cleanup_module();
		expect_nothing_left();
	}
}

TEST_F(Startup, TenFilesInCreationOrderWithMode0644)
{
	ASSERT_EQ(init_module(), 0);
	std::vector<sim::ProcEntryInfo> files = sim::proc_list(DHCP_SNP_PROC_DIR);
	ASSERT_EQ(files.size(), kFiles.size());
	for (size_t i = 0; i < files.size(); i++) {
		EXPECT_EQ(files[i].name, kFiles[i]);
		EXPECT_EQ(files[i].mode, 0644) << files[i].name;
	}
	// Every file goes by name before the directory: the platform warns of nothing.
	testing::internal::CaptureStderr();
	cleanup_module();
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	expect_nothing_left();
}

TEST_F(Startup, HookRecordIsTheBridgePreRoutingHook)
{
	const nf_hook_ops *ops = dhcp_snp_get_hook();
	ASSERT_NE(ops, nullptr);
	EXPECT_EQ(ops->hook, dhcp_snp_hook_func);
	EXPECT_EQ(ops->priv, nullptr);
	EXPECT_EQ(ops->pf, 7);
	EXPECT_EQ(ops->hooknum, 0u);
	EXPECT_EQ(ops->priority, -240);
}

// A load on a host with nothing to spare: the allocations of a load, in order,
// are the entry cache, the two trust tables, the interface table and the three
// timers; a failure at any of them, or at any registration or proc entry,
// leaves nothing behind, and the next load works.
TEST_F(Startup, FailureAtEveryStepReleasesEverything)
{
	struct Case {
		const char *step;
		std::function<void()> arm;
		int want;
		size_t missing_names; // names removed that were never created
	};
	std::vector<Case> cases = {
	    {"hook", [] { sim::fail_hook(); }, -1, 0},
	    {"entry cache", [] { sim::fail_alloc(1); }, -1, 0},
	    {"trust table", [] { sim::fail_alloc(2); }, -1, 0},
	    {"secure table", [] { sim::fail_alloc(3); }, -1, 0},
	    {"interface table", [] { sim::fail_alloc(4); }, -1, 0},
	    {"aging timer", [] { sim::fail_alloc(5); }, -1, 0},
	    {"join timer", [] { sim::fail_alloc(6); }, -1, 0},
	    {"server timer", [] { sim::fail_alloc(7); }, -1, 0},
	    {"directory", [] { sim::fail_proc(DHCP_SNP_PROC_DIR); }, -1, 11},
	    {"notifier", [] { sim::fail_notifier(-12); }, -12, 0},
	    {"notifier busy", [] { sim::fail_notifier(-16); }, -16, 0},
	    {"family", [] { sim::fail_genl(); }, -1, 0},
	};
	// A file that cannot be created: it and the files after it are missing.
	for (size_t i = 0; i < kFiles.size(); i++) {
		const std::string &f = kFiles[i];
		cases.push_back({f.c_str(), [f] { sim::fail_proc(f); }, -1, kFiles.size() - i});
	}

	for (const Case &c : cases) {
		SCOPED_TRACE(c.step);
		sim::reset();
		c.arm();
		testing::internal::CaptureStderr();
		EXPECT_EQ(init_module(), c.want);
		const std::string warnings = testing::internal::GetCapturedStderr();
		EXPECT_EQ(count_of(warnings, "no entry"), c.missing_names) << warnings;
		EXPECT_EQ(count_of(warnings, "non-empty"), 0u) << warnings;
		expect_nothing_left();
		sim::clear_failures();

		ASSERT_EQ(init_module(), 0) << "a load after the failed one";
		EXPECT_EQ(sim::proc_list(DHCP_SNP_PROC_DIR).size(), kFiles.size());
		cleanup_module();
		expect_nothing_left();
	}
}

// The failure table above names the allocations by position: a load makes
// exactly those seven, so the eighth is never reached.
TEST_F(Startup, LoadMakesSevenAllocations)
{
	sim::fail_alloc(8);
	ASSERT_EQ(init_module(), 0);
	EXPECT_EQ(sim::live_allocations(), 7);
}

TEST_F(Startup, ExitTwiceAndExitAfterFailureAreHarmless)
{
	ASSERT_EQ(init_module(), 0);
	dhcp_snp_exit();
	dhcp_snp_exit();
	expect_nothing_left();

	sim::fail_genl();
	EXPECT_EQ(init_module(), -1);
	dhcp_snp_exit();
	expect_nothing_left();
}

// The two helpers on their own: defaults with the hook, and the eight files.
TEST_F(Startup, ProcInitAndFileInitOnTheirOwn)
{
	ASSERT_EQ(init_module(), 0);
	ASSERT_EQ(sim::proc_write("dhcp_snp/dhcp_snp_enable", "0\n"), 2);
	ASSERT_EQ(sim::proc_write("dhcp_snp/dhcp_snp_escap_time", "3\n"), 2);
	ASSERT_EQ(sim::proc_write("dhcp_snp/dhcp_snp_arp_check", "1\n"), 2);
	sim::set_jiffies(777);

	sim::fail_hook();
	EXPECT_EQ(dhcp_snp_proc_init(), -1);
	EXPECT_EQ(dhcp_snp_hook_has_reg, 0);
	EXPECT_EQ(sim::hooks_registered(), 0);
	EXPECT_EQ(dhcp_snp_proc_init(), 0);
	EXPECT_EQ(dhcp_snp_hook_has_reg, 1);
	EXPECT_EQ(sim::hooks_registered(), 1);
	EXPECT_EQ(dhcp_snp_arp_check, 0);
	EXPECT_EQ(dhcp_snp_escap_time, 40);
	EXPECT_EQ(dhcp_snp_enable, 1);
	EXPECT_EQ(dhcp_snp_escap_base_time, 777u);
	EXPECT_EQ(dhcp_snp_filter_begin_time, 777u + 600000u);

	EXPECT_EQ(dhcp_snp_proc_file_init(nullptr), -1);
	cleanup_module();
	expect_nothing_left();
}

class Unload : public LoadedModule {
protected:
	// Three dynamic bindings (one without an address) and two static ones.
	void add_bindings()
	{
		ASSERT_TRUE(insert_binding("02:00:00:00:00:01", "10.0.0.1", DHCP_SNP_TYPE_DYNAMIC));
		ASSERT_TRUE(insert_binding("02:00:00:00:00:12", "0.0.0.0", DHCP_SNP_TYPE_DYNAMIC));
		ASSERT_TRUE(insert_binding("02:00:00:00:00:0f", "10.0.0.3", DHCP_SNP_TYPE_DYNAMIC));
		ASSERT_TRUE(insert_binding("02:00:00:00:01:01", "10.0.1.1", DHCP_SNP_TYPE_STATIC));
		ASSERT_TRUE(insert_binding("02:00:00:00:01:02", "10.0.1.2", DHCP_SNP_TYPE_STATIC));
		ASSERT_EQ(dhcp_snp_dyn_num, 3);
		ASSERT_EQ(g_ip_zero_num, 1);
		events(); // the add events
	}
};

// Every dynamic binding is announced as deleted, in bucket order; a record
// or message that cannot be allocated costs that binding's event only.
TEST_F(Unload, AnnouncesEachDynamicBindingOnce)
{
	struct Case {
		const char *name;
		unsigned fail_nth; // 0: no failure
		std::vector<std::string> want_macs;
	};
	const Case cases[] = {
	    {"all sent", 0, {"02:00:00:00:00:01", "02:00:00:00:00:12", "02:00:00:00:00:0f"}},
	    {"first record lost", 1, {"02:00:00:00:00:12", "02:00:00:00:00:0f"}},
	    {"first message lost", 2, {"02:00:00:00:00:12", "02:00:00:00:00:0f"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		sim::clear_failures();
		dhcp_snp_exit();
		sim::reset();
		ASSERT_EQ(init_module(), 0);
		listener = sim::socket_open({.join_group = true});
		add_bindings();

		if (c.fail_nth)
			sim::fail_alloc(c.fail_nth);
		cleanup_module();

		std::vector<ReceivedEvent> evs = events();
		ASSERT_EQ(evs.size(), c.want_macs.size());
		for (size_t i = 0; i < evs.size(); i++) {
			EXPECT_EQ(evs[i].cmd, DHCP_SNP_CMD_CLIENT_DEL);
			EXPECT_EQ(evs[i].len, 280u);
			EXPECT_EQ(evs[i].attr_type, DHCP_SNP_ATTR_PAYLOAD);
			ASSERT_EQ(evs[i].record.size(), 256u);
			dhcp_snp_client_msg msg = client_of(evs[i]);
			EXPECT_EQ(std::string(msg.mac_str), c.want_macs[i]);
		}
		EXPECT_EQ(dhcp_snp_dyn_num, 0);
		EXPECT_EQ(g_ip_zero_num, 0);
		EXPECT_EQ(sim::live_allocations(), 0);
		EXPECT_FALSE(sim::proc_dir_exists(DHCP_SNP_PROC_DIR));
		for (int i = 0; i < DHCP_SNP_HASH_SIZE; i++)
			EXPECT_TRUE(list_empty(&dhcp_snp_hash[i]));
	}
}

TEST_F(Unload, AfterTheEnableSwitchRemovedTheHook)
{
	ASSERT_EQ(sim::proc_write("dhcp_snp/dhcp_snp_enable", "0\n"), 2);
	ASSERT_EQ(sim::hooks_registered(), 0);
	ASSERT_EQ(dhcp_snp_hook_has_reg, 0);
	cleanup_module();
	expect_nothing_left();
}

// Servers and pending joins are freed at unload.
class UnloadWithDevices : public LoadedModule {
protected:
	void AddDevices() override { add_dev("eth1", 2); }
};

TEST_F(UnloadWithDevices, FreesLearnedServersAndPendingJoins)
{
	auto *node =
	    static_cast<dhcp_snp_server_node *>(kmalloc(sizeof(dhcp_snp_server_node), GFP_KERNEL));
	ASSERT_NE(node, nullptr);
	std::memset(node, 0, sizeof *node);
	spin_lock_bh(&server_list_lock);
	list_add(&node->list, &dhcp_snp_server);
	spin_unlock_bh(&server_list_lock);

	auto *join =
	    static_cast<dhcp_snp_join_node *>(kmalloc(sizeof(dhcp_snp_join_node), GFP_KERNEL));
	ASSERT_NE(join, nullptr);
	std::memset(join, 0, sizeof *join);
	spin_lock_bh(&dev_to_join_lock);
	list_add(&join->list, &dev_to_join_head);
	spin_unlock_bh(&dev_to_join_lock);

	cleanup_module();
	EXPECT_EQ(sim::live_allocations(), 0);
	EXPECT_TRUE(list_empty(&dhcp_snp_server));
	EXPECT_TRUE(list_empty(&dev_to_join_head));
}

} // namespace
