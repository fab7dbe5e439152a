// The proc tree, proc files opened through their operations, user copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace {

// Creates entries in a simulated proc tree and reads, writes and removes them, either step by step
// through sim::ProcFile or with the whole-file helpers. A file's data pointer is a Store: s_open
// finds it in the inode and passes it on in file->private_data, where s_read and s_write pick it
// up. Failures are armed beforehand with the sim::fail_ calls and are used up by the next matching
// operation, so their place in a test matters. The closing tests exercise the user copy functions
// on plain arrays.
constexpr ssize_t EIO_TEST = 5;

class Proc : public ::testing::Test {
protected:
	void SetUp() override { sim::reset(); }
	void TearDown() override { sim::reset(); }
};

// A file that hands out its text by position and keeps what is written.
struct Store {
	std::string text;
	std::string written;
	int opens = 0;
	int releases = 0;
	int open_result = 0;
	ssize_t read_error = 0; // returned once the text is exhausted, if set
};

int s_open(struct inode *inode, struct file *file)
{
	auto *s = static_cast<Store *>(inode->i_private);
	// The open is counted and the pointer set even when open_result makes it fail.
	++s->opens;
	file->private_data = s;
	return s->open_result;
}

ssize_t s_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	auto *s = static_cast<Store *>(file->private_data);
	size_t at = static_cast<size_t>(*ppos);
	// At or past the end this returns 0, the usual end of file, unless a read_error is set.
	if (at >= s->text.size())
		return s->read_error;
	size_t n = std::min(count, s->text.size() - at);
	// The copy returns the number of bytes not copied, so anything but 0 is a fault. The position
	// moves only afterwards, and a failed read can be repeated from the same place.
	if (copy_to_user(buf, s->text.data() + at, n))
		return -EFAULT;
	*ppos += static_cast<loff_t>(n);
	return static_cast<ssize_t>(n);
}

ssize_t s_write(struct file *file, const char __user *buf, size_t count, loff_t *)
{
	auto *s = static_cast<Store *>(file->private_data);
	// The data goes through a temporary, so a fault leaves `written` as it was. The position is
	// ignored and each write appends.
	std::string tmp(count, '\0');
	if (copy_from_user(tmp.data(), buf, count))
		return -EFAULT;
	s->written += tmp;
	return static_cast<ssize_t>(count);
}

int s_release(struct inode *inode, struct file *)
{
	++static_cast<Store *>(inode->i_private)->releases;
	return 0;
}

const struct proc_ops kFull = {
    .proc_open = s_open, .proc_read = s_read, .proc_write = s_write, .proc_release = s_release};
const struct proc_ops kReadOnly = {.proc_open = s_open, .proc_read = s_read};
const struct proc_ops kWriteOnly = {.proc_open = s_open, .proc_write = s_write};

} // namespace

TEST_F(Proc, CreationFailsOnceOnRequest)
{
	sim::fail_proc("dhcp_snp");
	EXPECT_EQ(proc_mkdir("dhcp_snp", nullptr), nullptr);
	struct proc_dir_entry *dir = proc_mkdir("dhcp_snp", nullptr);
	ASSERT_NE(dir, nullptr);

	sim::fail_proc("dhcp_snp_escap_time");
	// The failing name is listed twice: the first attempt uses up the failure and the second
	// succeeds.
	const char *names[] = {"dhcp_snp_arp_check", "dhcp_snp_escap_time", "dhcp_snp_escap_time",
	                       "dhcp_snp_enable"};
	std::vector<bool> made;
	for (const char *n : names)
		made.push_back(proc_create_data(n, 0x644, dir, &kFull, nullptr) != nullptr);
	EXPECT_EQ(made, (std::vector<bool>{true, false, true, true}));
	EXPECT_EQ(proc_create_data("dhcp_snp_enable", 0x644, dir, &kFull, nullptr), nullptr)
	    << "taken";
	// The directory and three files; neither the failed attempt nor the duplicate left an entry.
	EXPECT_EQ(sim::proc_entries(), 4);

	// The armed failure is withdrawn before use, so the creation that follows succeeds.
	sim::fail_proc("later");
	sim::clear_failures();
	EXPECT_NE(proc_create_data("later", 0444, nullptr, &kFull, nullptr), nullptr);
}

TEST_F(Proc, ListsFilesInCreationOrderWithTheirModes)
{
	EXPECT_FALSE(sim::proc_dir_exists("dhcp_snp"));
	EXPECT_TRUE(sim::proc_list("dhcp_snp").empty());
	struct proc_dir_entry *dir = proc_mkdir("dhcp_snp", nullptr);
	ASSERT_NE(proc_create_data("dhcp_snp_table", 0x644, dir, &kFull, nullptr), nullptr);
	ASSERT_NE(proc_mkdir("sub", dir), nullptr);
	ASSERT_NE(proc_create_data("dhcp_snp_server", 0444, dir, &kFull, nullptr), nullptr);
	EXPECT_TRUE(sim::proc_dir_exists("dhcp_snp"));
	EXPECT_TRUE(sim::proc_dir_exists("dhcp_snp/sub"));
	EXPECT_FALSE(sim::proc_dir_exists("dhcp_snp/dhcp_snp_table"));
	auto list = sim::proc_list("dhcp_snp");
	// The subdirectory made between the two files is left out of the list, though it counts among
	// the four entries below.
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].name, "dhcp_snp_table");
	// Hexadecimal 0x644 is 1604, which is 03104 in octal.
	EXPECT_EQ(list[0].mode, 03104) << "0x644 is kept as given";
	EXPECT_EQ(list[1].name, "dhcp_snp_server");
	EXPECT_EQ(list[1].mode, 0444);
	EXPECT_EQ(sim::proc_entries(), 4);
}

TEST_F(Proc, RemovingAMissingEntryWarnsAndSkips)
{
	struct proc_dir_entry *dir = proc_mkdir("dhcp_snp", nullptr);
	ASSERT_NE(proc_create_data("dhcp_snp_table", 0x644, dir, &kFull, nullptr), nullptr);
	struct Case {
		const char *name;
		bool in_dir;
		const char *warning; // "" for none
		int entries_after;
	};
	// The cases build on each other. A name is looked up only in the given parent, so the table
	// file is not found at the root; it is then removed once, and the second removal warns. The
	// directory goes last, when it is empty.
	const Case cases[] = {
	    {"dhcp_snp_server", true, "remove_proc_entry: no entry 'dhcp_snp_server'", 2},
	    {"dhcp_snp_table", false, "remove_proc_entry: no entry 'dhcp_snp_table'", 2},
	    {"dhcp_snp_table", true, "", 1},
	    {"dhcp_snp_table", true, "remove_proc_entry: no entry 'dhcp_snp_table'", 1},
	    {"dhcp_snp", false, "", 0},
	};
	for (const Case &c : cases) {
		::testing::internal::CaptureStderr();
		remove_proc_entry(c.name, c.in_dir ? dir : nullptr);
		std::string err = ::testing::internal::GetCapturedStderr();
		if (*c.warning) {
			EXPECT_NE(err.find(c.warning), std::string::npos) << err;
		} else {
			EXPECT_EQ(err, "");
		}
		EXPECT_EQ(sim::proc_entries(), c.entries_after) << c.name;
	}
	EXPECT_FALSE(sim::proc_dir_exists("dhcp_snp"));
}

TEST_F(Proc, FileOperationsSeeTheirDataAndPositions)
{
	Store store;
	store.text = "0123456789";
	struct proc_dir_entry *dir = proc_mkdir("d", nullptr);
	ASSERT_NE(proc_create_data("f", 0644, dir, &kFull, &store), nullptr);
	sim::ProcFile f;
	EXPECT_EQ(f.open("d/missing"), -ENOENT);
	EXPECT_EQ(f.open("d"), -ENOENT) << "a directory is not a file";
	ASSERT_EQ(f.open("d/f"), 0);
	EXPECT_EQ(store.opens, 1);
	std::string chunk;
	EXPECT_EQ(f.read(4, chunk), 4);
	EXPECT_EQ(chunk, "0123");
	EXPECT_EQ(f.seek(8, SEEK_SET), 8) << "no llseek: the default sets the position";
	// From position 8 only two of the ten characters remain, which leaves the position at 10;
	// seeking back by 5 then lands on the character 5.
	EXPECT_EQ(f.read(100, chunk), 2);
	EXPECT_EQ(chunk, "89");
	EXPECT_EQ(f.seek(-5, SEEK_CUR), 5);
	EXPECT_EQ(f.read(1, chunk), 1);
	EXPECT_EQ(chunk, "5");
	EXPECT_EQ(f.seek(0, SEEK_END), -EINVAL);
	EXPECT_EQ(f.write("abc"), 3);
	EXPECT_EQ(store.written, "abc");
	// The next user copy fails, which is the one inside s_write.
	sim::fail_user();
	EXPECT_EQ(f.write("def"), -EFAULT);
	EXPECT_EQ(store.written, "abc");
	// The open file passes to `moved`, so closing that releases it exactly once, and f can be used
	// for another open.
	sim::ProcFile moved = std::move(f);
	EXPECT_FALSE(f.is_open());
	EXPECT_TRUE(moved.is_open());
	moved.close();
	EXPECT_EQ(store.releases, 1);

	store.open_result = -EBUSY;
	EXPECT_EQ(f.open("d/f"), -EBUSY);
	EXPECT_FALSE(f.is_open());
}

TEST_F(Proc, MissingOperationsAndWholeFileHelpers)
{
	Store ro;
	ro.text = "enabled\n";
	Store wo;
	Store failing;
	failing.text = "abc";
	failing.read_error = -EIO_TEST;
	ASSERT_NE(proc_create_data("ro", 0444, nullptr, &kReadOnly, &ro), nullptr);
	ASSERT_NE(proc_create_data("wo", 0222, nullptr, &kWriteOnly, &wo), nullptr);
	ASSERT_NE(proc_create_data("bad", 0444, nullptr, &kReadOnly, &failing), nullptr);

	EXPECT_EQ(sim::proc_write("ro", "1"), -EINVAL);
	EXPECT_EQ(sim::proc_write("wo", "1 2 3"), 5);
	EXPECT_EQ(wo.written, "1 2 3");
	EXPECT_EQ(sim::proc_write("none", "x"), -ENOENT);

	struct Case {
		const char *path;
		size_t count;
		const char *text;
		ssize_t err;
	};
	// A count of 1 collects the text byte by byte and 65536 takes it in one read, with the same
	// outcome. The failing file delivers "ab", then "c", then the error, and the text read so far
	// is kept.
	const Case cases[] = {
	    {"ro", 1, "enabled\n", 0},    {"ro", 65536, "enabled\n", 0}, {"wo", 10, "", -EINVAL},
	    {"bad", 2, "abc", -EIO_TEST}, {"none", 10, "", -ENOENT},
	};
	for (const Case &c : cases) {
		// A value no case expects, so the check fails unless the helper stores a result, on
		// success too.
		ssize_t err = 12345;
		EXPECT_EQ(sim::proc_read_all(c.path, c.count, &err), c.text) << c.path;
		EXPECT_EQ(err, c.err) << c.path;
	}
}

TEST(UserCopy, FaultsOnceOnRequest)
{
	sim::reset();
	char src[4] = {'a', 'b', 'c', 'd'};
	char dst[4] = {};
	EXPECT_EQ(copy_from_user(dst, src, 4), 0u);
	EXPECT_EQ(dst[3], 'd');
	sim::fail_user();
	char other[4] = {};
	// The return value is the number of bytes left uncopied: 4 for a fault, 0 for success. The
	// fault is used up here, so the same call works next time. A null source faults without being
	// armed.
	EXPECT_EQ(copy_to_user(other, src, 4), 4u);
	EXPECT_EQ(other[0], 0) << "a faulting copy copies nothing";
	EXPECT_EQ(copy_to_user(other, src, 4), 0u);
	EXPECT_EQ(other[0], 'a');
	EXPECT_EQ(copy_from_user(dst, nullptr, 4), 4u);
	EXPECT_EQ(access_ok(VERIFY_READ, src, 4), 1);
	EXPECT_EQ(access_ok(VERIFY_WRITE, nullptr, 4), 0);
}

// A write taken into a buffer: at most what fits behind the position, the
// position moved by what was taken, a fault reported only when nothing was.
TEST(UserCopy, SimpleWriteToBufferTakesWhatFits)
{
	struct Case {
		loff_t pos;
		size_t count;
		ssize_t result;
		loff_t pos_after;
		const char *buffer;
	};
	// At position 4 of a 6-byte buffer only 2 of 9 bytes fit, giving "----ab" and position 6. From
	// 6 nothing fits and the result is 0, not an error. A negative position is refused and left
	// unchanged.
	const Case cases[] = {
	    {0, 3, 3, 3, "abc---"}, {0, 9, 6, 6, "abcdef"}, {4, 9, 2, 6, "----ab"},
	    {6, 9, 0, 6, "------"}, {0, 0, 0, 0, "------"}, {-1, 3, -EINVAL, -1, "------"},
	};
	const char src[] = "abcdefghi";
	for (const Case &c : cases) {
		sim::reset();
		char buf[6];
		// The dashes show which bytes were not written. The buffer has no terminator, so the
		// string below is built with an explicit size.
		std::memset(buf, '-', sizeof buf);
		loff_t pos = c.pos;
		EXPECT_EQ(simple_write_to_buffer(buf, sizeof buf, &pos, src, c.count), c.result)
		    << "at " << c.pos << " count " << c.count;
		EXPECT_EQ(pos, c.pos_after) << "at " << c.pos << " count " << c.count;
		EXPECT_EQ(std::string(buf, sizeof buf), c.buffer)
		    << "at " << c.pos << " count " << c.count;
	}
	char buf[6] = {};
	loff_t pos = 0;
	// No byte gets through, so the fault is returned and the position stays at 0. The null source
	// then fails by itself, as the armed fault is already spent.
	sim::fail_user();
	EXPECT_EQ(simple_write_to_buffer(buf, sizeof buf, &pos, src, 3), -EFAULT);
	EXPECT_EQ(pos, 0);
	EXPECT_EQ(simple_write_to_buffer(buf, sizeof buf, &pos, nullptr, 3), -EFAULT);
}
