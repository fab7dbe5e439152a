// The FUSE glue: a proc directory of small recording files served at a
// temporary mount, driven with ordinary system calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "live/procfs_mount.h"
#include "live_support.h"
#include "platform/fs.h"
#include "platform/proc_fs.h"
#include "platform/uaccess.h"

namespace {

// Given both to proc_mkdir and to ProcMount: the mount finds the test's files by this name, so the
// two must agree.
constexpr const char *DIR_NAME = "live_fuse_test";

// What the files' operations were asked, in order.
struct Call {
	std::string op;       // open, read, write, release
	loff_t pos = 0;       // the file position passed
	size_t count = 0;     // bytes asked for or given
	std::string data;     // bytes written
	unsigned flags = 0;   // open flags
	// Compared as an address only, to tell opens apart and match them with releases; not to be
	// followed after the release.
	void *file = nullptr; // the file struct the call got
};

// Guards calls and content: the file operations run while the test's own thread is inside a system
// call, so both sides touch them.
std::mutex calls_mutex;
std::vector<Call> calls;
std::string content = "0123456789abcdef"; // what "text" reads

void record(Call c)
{
	std::lock_guard<std::mutex> guard(calls_mutex);
	calls.push_back(std::move(c));
}

// Returns a copy, so a test can look through it without holding the lock while more calls come in.
std::vector<Call> calls_of(const std::string &op)
{
	std::lock_guard<std::mutex> guard(calls_mutex);
	std::vector<Call> out;
	std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
	             [&op](const Call &c) { return c.op == op; });
	return out;
}

int rec_open(struct inode *, struct file *f)
{
	record({"open", f->f_pos, 0, "", f->f_flags, f});
	return 0;
}

ssize_t rec_read(struct file *f, char __user *buf, size_t count, loff_t *ppos)
{
	// Recorded before the end-of-text check, so a read at or past the end leaves a trace too; the
	// offset test relies on that.
	record({"read", *ppos, count, "", 0, f});
	std::string text;
	{
		// The text is copied under the lock and handed out after it is dropped, so one read sees
		// one version even if a test changes content meanwhile.
		std::lock_guard<std::mutex> guard(calls_mutex);
		text = content;
	}
	// The sign is tested first because a negative position cast to size_t would become huge.
	// Returning 0 means end of file.
	if (*ppos < 0 || static_cast<size_t>(*ppos) >= text.size())
		return 0;
	// Cut to what is left: 10 bytes asked at offset 14 of the 16-byte text give min(10, 2) = 2.
	size_t n = std::min(count, text.size() - static_cast<size_t>(*ppos));
	if (copy_to_user(buf, text.data() + *ppos, n))
		return -EFAULT;
	*ppos += static_cast<loff_t>(n);
	return static_cast<ssize_t>(n);
}

ssize_t rec_write(struct file *f, const char __user *buf, size_t count, loff_t *ppos)
{
	// Recorded only once the bytes are copied in. *ppos is left as it came, so the position a
	// later write shows comes from the caller's side, not from this function.
	std::string data(count, '\0');
	if (copy_from_user(data.data(), buf, count))
		return -EFAULT;
	record({"write", *ppos, count, data, 0, f});
	return static_cast<ssize_t>(count);
}

int rec_release(struct inode *, struct file *f)
{
	record({"release", 0, 0, "", 0, f});
	return 0;
}

int refusing_open(struct inode *, struct file *)
{
	return -EACCES;
}

// The operations left out matter: text has no write and sink has no read, and the error test
// expects EINVAL for these.
const struct proc_ops text_fops = {
    .proc_open = rec_open, .proc_read = rec_read, .proc_release = rec_release};
const struct proc_ops sink_fops = {
    .proc_open = rec_open, .proc_write = rec_write, .proc_release = rec_release};
// It has a read so that the EACCES a test sees can come only from the refused open.
const struct proc_ops refusing_fops = {.proc_open = refusing_open, .proc_read = rec_read};

struct TestFile {
	const char *name;
	unsigned short mode; // as given to proc_create_data
	const struct proc_ops *fops;
};

const TestFile test_files[] = {
    {"text", 0x644, &text_fops}, // set-group-id and sticky bits too: octal 3104
    {"sink", 0200, &sink_fops},
    {"refusing", 0444, &refusing_fops},
};

// Builds the proc directory, mounts it and serves it for each test. TearDown also runs after a
// skip or a failed assertion in SetUp, so it copes with whatever part was built.
class ProcFsMount : public ::testing::Test {
protected:
	void SetUp() override
	{
		LIVE_SKIP_UNLESS(livetest::fuse_missing());
		ASSERT_FALSE(tmp.path().empty());
		{
			// These are globals that outlive a test, so each one starts from an empty record and
			// the original text.
			std::lock_guard<std::mutex> guard(calls_mutex);
			calls.clear();
			content = "0123456789abcdef";
		}
		dir = proc_mkdir(DIR_NAME, nullptr);
		ASSERT_NE(dir, nullptr);
		for (const TestFile &f : test_files) {
			ASSERT_NE(proc_create_data(f.name, f.mode, dir, f.fops, nullptr), nullptr);
			// Noted only after the creation succeeded, so TearDown removes just what exists.
			entries.insert(f.name);
		}
		mount = std::make_unique<live::ProcMount>(tmp.path(), DIR_NAME);
		std::string err;
		ASSERT_TRUE(mount->mount(err)) << err;
		ASSERT_TRUE(mount->serve(err)) << err;
	}

	void TearDown() override
	{
		// The mount goes first, so nothing is served while the entries are removed, and the
		// temporary directory is no longer a mount point when its destructor calls rmdir.
		mount.reset();
		for (const std::string &name : entries)
			remove_proc_entry(name.c_str(), dir);
		if (dir)
			remove_proc_entry(DIR_NAME, nullptr);
	}

	std::string path(const std::string &name) const { return tmp.path() + "/" + name; }

	// Declared before mount and so destroyed after it: a directory that is still mounted on cannot
	// be removed.
	livetest::TempDir tmp;
	struct proc_dir_entry *dir = nullptr;
	std::unique_ptr<live::ProcMount> mount;
	// A test that adds or removes a proc file must update this set too, or TearDown removes the
	// wrong ones.
	std::set<std::string> entries; // the proc files that exist now
};

TEST_F(ProcFsMount, ListsExactlyTheDirectorysFilesWithTheirModes)
{
	// A set, because readdir promises no order.
	std::set<std::string> listed;
	DIR *d = opendir(tmp.path().c_str());
	ASSERT_NE(d, nullptr);
	while (struct dirent *e = readdir(d))
		if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
			listed.insert(e->d_name);
	closedir(d);
	EXPECT_EQ(listed, (std::set<std::string>{"text", "sink", "refusing"}));

	struct {
		const char *name;
		mode_t st_mode;
	} const expected[] = {
	    {"text", S_IFREG | 03104},
	    {"sink", S_IFREG | 0200},
	    {"refusing", S_IFREG | 0444},
	};
	for (const auto &e : expected) {
		struct stat st;
		ASSERT_EQ(stat(path(e.name).c_str(), &st), 0) << e.name;
		EXPECT_EQ(st.st_mode, e.st_mode) << e.name;
		// The size is 0 even for text, which has 16 bytes to read; readers must go by what read
		// returns, not by the size.
		EXPECT_EQ(st.st_size, 0) << e.name;
	}
}

TEST_F(ProcFsMount, ReadsReachTheFileAtTheirOffsetAndAreNeverCached)
{
	int fd = open(path("text").c_str(), O_RDONLY);
	ASSERT_GE(fd, 0) << std::strerror(errno);
	struct {
		off_t offset;
		size_t count;
		const char *expect;
	} const cases[] = {
	    {0, 4, "0123"}, {5, 3, "567"}, {14, 10, "ef"}, {16, 4, ""}, {1000, 4, ""}, {2, 1, "2"},
	};
	for (const auto &c : cases) {
		char buf[64] = {};
		ssize_t n = pread(fd, buf, c.count, c.offset);
		// A failed pread gives -1, which as a size would be enormous, so it is turned into an
		// empty string that fails the comparison where text is expected.
		EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), c.expect)
		    << "offset " << c.offset;
		auto reads = calls_of("read");
		ASSERT_FALSE(reads.empty());
		// Holds for offsets 16 and 1000 as well: a read past the end has to reach the file instead
		// of being answered from the reported size of 0.
		EXPECT_EQ(reads.back().pos, c.offset);
	}
	{
		// The descriptor stays open across the change, so a cached page would give the old 16
		// bytes where the 5 new ones are expected.
		std::lock_guard<std::mutex> guard(calls_mutex);
		content = "fresh";
	}
	char buf[16] = {};
	ASSERT_EQ(pread(fd, buf, sizeof buf, 0), 5);
	EXPECT_STREQ(buf, "fresh");
	close(fd);

	// cat-style reading to the end sees the whole text.
	std::ifstream in(path("text"));
	std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_EQ(all, "fresh");
}

TEST_F(ProcFsMount, EachWriteIsExactlyOneWriteCall)
{
	for (size_t size : {size_t{1}, size_t{2}, size_t{100}, size_t{4096}, size_t{65536}}) {
		{
			std::lock_guard<std::mutex> guard(calls_mutex);
			calls.clear();
		}
		std::string data(size, 'x');
		for (size_t i = 0; i < size; ++i)
			data[i] = static_cast<char>('a' + i % 26);
		int fd = open(path("sink").c_str(), O_WRONLY);
		ASSERT_GE(fd, 0) << std::strerror(errno);
		EXPECT_EQ(write(fd, data.data(), size), static_cast<ssize_t>(size));
		// The second write shows where the first one ended: it must arrive separately, at position
		// size, and not be joined to it.
		EXPECT_EQ(write(fd, "tail", 4), 4);
		close(fd);
		// Looked up right after close without waiting, so both writes must have reached the file
		// by the time close returns.
		auto writes = calls_of("write");
		ASSERT_EQ(writes.size(), 2u) << size << " bytes";
		EXPECT_EQ(writes[0].data, data);
		EXPECT_EQ(writes[0].pos, 0);
		EXPECT_EQ(writes[1].data, "tail");
		EXPECT_EQ(writes[1].pos, static_cast<loff_t>(size));
	}
}

// The kernel hands a write(2) larger than one FUSE request over in pieces
// (and cuts a piece short when the buffer does not start on a page): the
// file still gets one write call with every byte, at the position where
// the write(2) began, and the write(2) that follows is a call of its own.
TEST_F(ProcFsMount, AWriteOfAnySizeIsOneWriteCall)
{
	struct {
		const char *what;
		size_t size;
		size_t misalign; // bytes from a page boundary where the buffer starts
		bool then_tail;  // a second write(2) before close
	} const cases[] = {
	    {"1 MiB from an unaligned buffer", size_t{1} << 20, 1, true},
	    {"3 MiB and 5 bytes from an unaligned buffer", (size_t{3} << 20) + 5, 3, true},
	    {"one byte short of 1 MiB, aligned", (size_t{1} << 20) - 1, 0, true},
	    {"exactly 1 MiB, aligned, then closed", size_t{1} << 20, 0, false},
	    {"8 MiB, aligned, then closed", size_t{8} << 20, 0, false},
	};
	constexpr size_t PAGE = 4096;
	for (const auto &c : cases) {
		{
			std::lock_guard<std::mutex> guard(calls_mutex);
			calls.clear();
		}
		// Two spare pages cover the step to a page boundary (at most 4095 bytes) plus the
		// misalignment (at most 3).
		std::vector<char> storage(c.size + 2 * PAGE);
		auto base = reinterpret_cast<std::uintptr_t>(storage.data());
		// With base 16 bytes into a page the step is 4080; the outer remainder turns a step of
		// 4096 into 0 when base is already aligned.
		char *data = storage.data() + (PAGE - base % PAGE) % PAGE + c.misalign;
		// The i / 4099 term keeps pieces from looking alike. With i * 7 alone the bytes repeat
		// every 26, so pages 13 apart (53248 bytes) would be equal; with it byte 53248 is 'm'
		// while byte 0 is 'a'.
		for (size_t i = 0; i < c.size; ++i)
			data[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
		int fd = open(path("sink").c_str(), O_WRONLY);
		ASSERT_GE(fd, 0) << std::strerror(errno);
		EXPECT_EQ(write(fd, data, c.size), static_cast<ssize_t>(c.size)) << c.what;
		// Without the tail nothing but the close follows, and the single call must still be there
		// once close has returned.
		if (c.then_tail) {
			EXPECT_EQ(write(fd, "tail", 4), 4) << c.what;
		}
		EXPECT_EQ(close(fd), 0) << c.what;
		auto writes = calls_of("write");
		ASSERT_EQ(writes.size(), c.then_tail ? 2u : 1u) << c.what;
		EXPECT_EQ(writes[0].count, c.size) << c.what;
		// Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
		EXPECT_TRUE(writes[0].data == std::string(data, c.size)) << c.what;
		EXPECT_EQ(writes[0].pos, 0) << c.what;
		if (c.then_tail) {
			EXPECT_EQ(writes[1].data, "tail") << c.what;
			EXPECT_EQ(writes[1].pos, static_cast<loff_t>(c.size)) << c.what;
		}
	}
}

TEST_F(ProcFsMount, TruncatingOpensAndSizeChangesAreAccepted)
{
	// What "echo 5 > sink" does.
	int fd = open(path("sink").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	ASSERT_GE(fd, 0) << std::strerror(errno);
	EXPECT_EQ(write(fd, "5\n", 2), 2);
	// Neither this nor the truncate by path below may show up as a call: the record ends with one
	// open and one write.
	EXPECT_EQ(ftruncate(fd, 0), 0) << std::strerror(errno);
	close(fd);
	EXPECT_EQ(truncate(path("sink").c_str(), 0), 0) << std::strerror(errno);
	auto opens = calls_of("open");
	ASSERT_EQ(opens.size(), 1u);
	// Only the access mode is compared, as the other flags may differ from those given to open.
	EXPECT_EQ(opens[0].flags & O_ACCMODE, static_cast<unsigned>(O_WRONLY));
	auto writes = calls_of("write");
	ASSERT_EQ(writes.size(), 1u);
	EXPECT_EQ(writes[0].data, "5\n");
	struct stat st;
	ASSERT_EQ(stat(path("sink").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode, static_cast<mode_t>(S_IFREG | 0200))
	    << "a size change leaves the mode";
	EXPECT_NE(chmod(path("sink").c_str(), 0644), 0) << "modes stay as created";
}

TEST_F(ProcFsMount, ErrorsOfTheOperationsReachTheCaller)
{
	struct {
		const char *what;
		const char *file;
		int flags;
		bool do_read; // after a successful open: read (else write)
		int expect_errno;
	} const cases[] = {
	    {"open refused by the file", "refusing", O_RDONLY, true, EACCES},
	    {"no such file", "absent", O_RDONLY, true, ENOENT},
	    {"read of a file without read", "sink", O_RDWR, true, EINVAL},
	    {"write of a file without write", "text", O_RDWR, false, EINVAL},
	};
	// The tests run as root, which passes the permission bits, so sink (0200) opens for reading
	// too and the error comes from the missing operation.
	for (const auto &c : cases) {
		errno = 0;
		int fd = open(path(c.file).c_str(), c.flags);
		if (fd < 0) {
			EXPECT_EQ(errno, c.expect_errno) << c.what;
			continue;
		}
		char buf[8];
		ssize_t n = c.do_read ? read(fd, buf, sizeof buf) : write(fd, "x", 1);
		// Saved at once, because close may change errno.
		int err = errno;
		close(fd);
		EXPECT_EQ(n, -1) << c.what;
		EXPECT_EQ(err, c.expect_errno) << c.what;
	}
}

TEST_F(ProcFsMount, EveryOpenGetsItsOwnFileAndOneRelease)
{
	// Both are open at the same time, so their file structs must have different addresses; one
	// opened after the other's release could reuse the address.
	int a = open(path("text").c_str(), O_RDONLY);
	int b = open(path("text").c_str(), O_RDONLY);
	ASSERT_GE(a, 0);
	ASSERT_GE(b, 0);
	char buf[4];
	EXPECT_EQ(pread(a, buf, 2, 0), 2);
	EXPECT_EQ(pread(b, buf, 2, 3), 2);
	close(a);
	close(b);
	// The kernel sends the release after close has returned.
	EXPECT_TRUE(livetest::eventually([] { return calls_of("release").size() >= 2; }));
	auto opens = calls_of("open");
	auto releases = calls_of("release");
	ASSERT_EQ(opens.size(), 2u);
	ASSERT_EQ(releases.size(), 2u);
	EXPECT_NE(opens[0].file, opens[1].file);
	// Compared as sets, since the releases may come in either order. With two distinct files and
	// two releases, equality means one release each.
	std::set<void *> opened = {opens[0].file, opens[1].file};
	std::set<void *> released = {releases[0].file, releases[1].file};
	EXPECT_EQ(opened, released);

	// A file still open when serving stops is released then, once.
	int c = open(path("text").c_str(), O_RDONLY);
	ASSERT_GE(c, 0);
	mount->stop_serving();
	// No waiting here: the release has to be done when stop_serving returns.
	EXPECT_EQ(calls_of("release").size(), 3u);
	// This comes before the close because closing c asks the file system, and nobody serves it any
	// more.
	mount.reset(); // unmounts: the kernel fails what c still asks
	close(c);
	EXPECT_EQ(calls_of("release").size(), 3u);
}

TEST_F(ProcFsMount, FilesComeAndGoWithTheProcTree)
{
	struct stat st;
	remove_proc_entry("sink", dir);
	// Keeps TearDown from removing the entry a second time.
	entries.erase("sink");
	errno = 0;
	EXPECT_NE(stat(path("sink").c_str(), &st), 0);
	EXPECT_EQ(errno, ENOENT);
	// Created while the mount is being served, so its files are looked up in the proc tree as it
	// stands, not as it was at mount time.
	ASSERT_NE(proc_create_data("late", 0444, dir, &text_fops, nullptr), nullptr);
	entries.insert("late");
	ASSERT_EQ(stat(path("late").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode, static_cast<mode_t>(S_IFREG | 0444));
}

// As in the kernel: the removal of an entry releases its files still open,
// once, and every later call through them fails with EIO, so no operation
// of a removed file (of an unloaded module) ever runs.
TEST_F(ProcFsMount, AFileOpenAcrossItsRemovalIsReleasedThenAndRefusedAfter)
{
	int fd = open(path("text").c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	char buf[4];
	ASSERT_EQ(pread(fd, buf, 2, 0), 2);
	remove_proc_entry("text", dir);
	entries.erase("text");
	// Checked without waiting: the release happens inside remove_proc_entry, while fd is still
	// open.
	EXPECT_EQ(calls_of("release").size(), 1u) << "not released by its removal";
	errno = 0;
	EXPECT_EQ(pread(fd, buf, 2, 0), -1);
	EXPECT_EQ(errno, EIO);
	// The one read is the pread before the removal. rec_read records each call, so the EIO was
	// given without running it.
	EXPECT_EQ(calls_of("read").size(), 1u) << "a read reached the removed file";
	close(fd);
	// The kernel sends its own release for fd some time after close; the count is taken after
	// serving has stopped, when a second release would have been recorded.
	mount->stop_serving();
	EXPECT_EQ(calls_of("release").size(), 1u) << "released twice";
}

// Only asks about directories and mounts nothing, so it needs neither root nor FUSE.
TEST(ProcMountPoint, UnusableMountPointsAreRefusedWithAReason)
{
	livetest::TempDir tmp;
	ASSERT_FALSE(tmp.path().empty());
	std::string file = tmp.path() + "/plain";
	// The temporary stream is closed at the end of the statement, so the file exists before the
	// rows are tried.
	std::ofstream(file) << "x";
	struct {
		std::string dir;
		const char *reason; // a part of the message; "" for none
	} const cases[] = {
	    {"/proc", "busy"},
	    {file, "not a directory"},
	    {"/nonexistent-dhcp-snp/dir", "does not exist"},
	    {tmp.path(), ""},
	    {tmp.path() + "/new", ""},
	};
	for (const auto &c : cases) {
		std::string problem = live::mount_point_problem(c.dir);
		// An empty reason needs its own branch: find("") succeeds in any message, so the search
		// would accept a refusal.
		if (*c.reason == '\0')
			EXPECT_EQ(problem, "") << c.dir;
		else
			EXPECT_NE(problem.find(c.reason), std::string::npos)
			    << c.dir << ": " << problem;
	}
	// The directory must be empty again for TempDir to remove it.
	unlink(file.c_str());
}

TEST(ProcMountPoint, ASecondMountOnTheSameDirectoryIsRefusedAndLeavesNothing)
{
	LIVE_SKIP_UNLESS(livetest::fuse_missing());
	livetest::TempDir tmp;
	// No proc directory of this name is made here, and mounting and serving are still expected to
	// succeed.
	live::ProcMount first(tmp.path(), DIR_NAME);
	std::string err;
	ASSERT_TRUE(first.mount(err)) << err;
	ASSERT_TRUE(first.serve(err)) << err;
	live::ProcMount second(tmp.path(), DIR_NAME);
	EXPECT_FALSE(second.mount(err));
	EXPECT_NE(err.find("busy"), std::string::npos) << err;
	EXPECT_FALSE(second.mounted());
	// Unmounted by hand so the directory can be checked while the test still runs; the refused
	// second mount must not keep it busy.
	first.unmount();
	EXPECT_EQ(live::mount_point_problem(tmp.path()), "") << "the mount is gone";
}

} // namespace
