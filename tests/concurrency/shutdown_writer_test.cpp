// Unloading while a control file is written: the removal of the files comes
// first and waits for the writer, so a writer of dhcp_snp_enable can neither
// register the hook again after unload has unregistered it nor unregister it
// a second time; a file still open afterwards refuses every call. The test
// stands in for a slow writer by holding the enable switch's mutex, so the
// write sleeps inside its handler until unload has reached the files.
#include <atomic>
#include <thread>

#include "../module/module_fixture.h"
#include "procfs/dhcp_snp_switch_files.h"

namespace {

constexpr const char *kEnable = "dhcp_snp/dhcp_snp_enable";
constexpr int kContended = 2; // lock word: a locker sleeps on the mutex

struct WriterCase {
	const char *name;
	const char *before; // written before the writer starts ("" for none)
	const char *text;   // the write that sleeps across the start of unload
};

const WriterCase kCases[] = {
    {"a write of 1 while the hook is registered", "", "1\n"},
    {"a write of 1 while the hook is off", "0\n", "1\n"},
    {"a write of 0 while the hook is registered", "", "0\n"},
};

TEST(ShutdownWriters, UnloadWaitsForAnEnableWriteAndNoHookOutlivesIt)
{
	for (const WriterCase &c : kCases) {
		SCOPED_TRACE(c.name);
		sim::reset();
		ASSERT_EQ(init_module(), 0);
		if (*c.before) {
			ASSERT_EQ(sim::proc_write(kEnable, c.before), 2);
		}

		mutex_lock(&dhcp_snp_enable_mutex);
		std::atomic<bool> written{false};
		std::thread writer([&] {
			sim::proc_write(kEnable, c.text);
			written = true;
		});
		while (dhcp_snp_enable_mutex.state.load() != kContended && !written)
			std::this_thread::yield();
		ASSERT_FALSE(written.load()) << "the write did not wait for the mutex";

		std::atomic<bool> unloaded{false};
		std::thread unload([&] {
			cleanup_module();
			unloaded = true;
		});
		// Let the writer go once unload waits for it (or, without that
		// wait, once unload is over): either way it runs after unload
		// began, as a write that sleeps in its handler does.
		while (sim::proc_removals_waiting() == 0 && !unloaded)
			std::this_thread::yield();
		mutex_unlock(&dhcp_snp_enable_mutex);
		writer.join();
		unload.join();

		EXPECT_EQ(sim::hooks_registered(), 0) << "a hook outlived unload";
		EXPECT_EQ(dhcp_snp_hook_has_reg, 0);
		EXPECT_EQ(sim::proc_entries(), 0);
		EXPECT_EQ(sim::live_allocations(), 0) << "allocations left after unload";
		EXPECT_EQ(mutex_is_locked(&dhcp_snp_enable_mutex), 0);
	}
	sim::reset();
}

TEST(ShutdownWriters, AFileOpenAcrossUnloadRefusesEveryCall)
{
	sim::reset();
	ASSERT_EQ(init_module(), 0);
	ASSERT_EQ(sim::proc_write("dhcp_snp/dhcp_snp_static_ipmac", "00:5e:00:00:00:01 10.9.0.1\n"),
	          27);
	sim::ProcFile enable, table;
	ASSERT_EQ(enable.open(kEnable), 0);
	ASSERT_EQ(table.open("dhcp_snp/dhcp_snp_table"), 0);
	std::string text;
	ASSERT_GT(table.read(1, text), 0); // the listing holds its state now
	cleanup_module();
	EXPECT_EQ(sim::live_allocations(), 0) << "the open listing was not released at unload";

	EXPECT_EQ(enable.write("1\n"), -EIO);
	EXPECT_EQ(enable.read(16, text), -EIO);
	EXPECT_EQ(table.read(16, text), -EIO);
	EXPECT_EQ(sim::hooks_registered(), 0) << "a write after unload registered the hook";
	enable.close();
	table.close();
	EXPECT_EQ(sim::live_allocations(), 0);
	sim::reset();
}

} // namespace
