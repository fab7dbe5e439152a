// The control files that take turns: a second reader of the static listing
// sleeps until the first has freed its copies, and a second enable write
// sleeps until the first has registered or unregistered the hook. The test
// stands in for the first reader or writer by holding its mutex.
#include <atomic>
#include <string>
#include <thread>

#include "module_fixture.h"
#include "procfs/dhcp_snp_list_files.h"
#include "procfs/dhcp_snp_switch_files.h"

namespace {

constexpr int kContended = 2; // lock word: a locker sleeps on the mutex

// Until a locker sleeps on m, or the one expected to finished without it.
void wait_until_a_locker_sleeps(struct mutex *m, const std::atomic<bool> &finished)
{
	while (m->state.load() != kContended && !finished)
		std::this_thread::yield();
}

class TakingTurns : public LoadedModule {};

TEST_F(TakingTurns, StaticListingWaitsForTheReaderBeforeIt)
{
	ASSERT_EQ(sim::proc_write("dhcp_snp/dhcp_snp_static_ipmac", "00:5e:00:00:00:01 10.9.0.1\n"),
	          27);
	mutex_lock(&dhcp_snp_static_list_mutex);
	std::string text;
	ssize_t err = 0;
	std::atomic<bool> read_done{false};
	std::thread reader([&] {
		text = sim::proc_read_all("dhcp_snp/dhcp_snp_static_ipmac", 4096, &err);
		read_done = true;
	});
	wait_until_a_locker_sleeps(&dhcp_snp_static_list_mutex, read_done);
	EXPECT_FALSE(read_done.load()) << "the read went ahead of the reader before it";
	// Changed while the reader sleeps: it must list the set as it is when it runs.
	ASSERT_EQ(sim::proc_write("dhcp_snp/dhcp_snp_static_ipmac",
	                          "00:5e:00:00:00:02 10.9.0.2 00:5e:00:00:00:03 10.9.0.3\n"),
	          54);
	mutex_unlock(&dhcp_snp_static_list_mutex);
	reader.join();
	EXPECT_EQ(err, 0);
	EXPECT_EQ(text.find("00:5e:00:00:00:01"), std::string::npos) << text;
	EXPECT_NE(text.find("00:5e:00:00:00:02"), std::string::npos) << text;
	EXPECT_NE(text.find("00:5e:00:00:00:03"), std::string::npos) << text;
	EXPECT_EQ(mutex_is_locked(&dhcp_snp_static_list_mutex), 0);
}

TEST_F(TakingTurns, EnableWriteWaitsForTheWriterBeforeIt)
{
	ASSERT_EQ(dhcp_snp_hook_has_reg, 1);
	mutex_lock(&dhcp_snp_enable_mutex);
	ssize_t written = 0;
	std::atomic<bool> write_done{false};
	std::thread writer([&] {
		written = sim::proc_write("dhcp_snp/dhcp_snp_enable", "0\n");
		write_done = true;
	});
	wait_until_a_locker_sleeps(&dhcp_snp_enable_mutex, write_done);
	EXPECT_FALSE(write_done.load()) << "the write went ahead of the writer before it";
	EXPECT_EQ(sim::hooks_registered(), 1) << "the hook stays while the writer sleeps";
	mutex_unlock(&dhcp_snp_enable_mutex);
	writer.join();
	EXPECT_EQ(written, 2);
	EXPECT_EQ(dhcp_snp_hook_has_reg, 0);
	EXPECT_EQ(sim::hooks_registered(), 0);
	EXPECT_EQ(mutex_is_locked(&dhcp_snp_enable_mutex), 0);
}

} // namespace
