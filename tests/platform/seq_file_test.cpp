// The sequence-file engine, read through a proc file as a user would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim.h"

namespace {

// A table with a header printed by start at position 0, one record per row.
std::vector<std::string> rows;
// Every call of t_start and t_stop is counted, so that TearDown can check that the two balance
// after each test.
int starts = 0;
int stops = 0;
const char kHeader[] = "mac                 ip\n";

// The range check comes before the header, so an empty table prints nothing at all, which is what
// expected() returns for no rows. The result points into rows, so rows must not change during a
// pass.
void *t_start(struct seq_file *m, loff_t *pos)
{
	++starts;
	if (*pos >= static_cast<loff_t>(rows.size()))
		return nullptr;
	if (*pos == 0)
		seq_printf(m, "%s", kHeader);
	return &rows[static_cast<size_t>(*pos)];
}

void *t_next(struct seq_file *, void *, loff_t *pos)
{
	// The position moves on even past the last row. A later t_start with that position then
	// returns null instead of showing the last row again.
	++*pos;
	return *pos < static_cast<loff_t>(rows.size()) ? &rows[static_cast<size_t>(*pos)] : nullptr;
}

int t_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%s\n", static_cast<std::string *>(v)->c_str());
	return 0;
}

void t_stop(struct seq_file *, void *)
{
	++stops;
}

// The initializers are positional: start, stop, next, show. t_stop therefore stands before t_next.
const struct seq_operations kOps = {t_start, t_stop, t_next, t_show};

int t_open(struct inode *, struct file *file)
{
	return seq_open(file, &kOps);
}

const struct proc_ops kFops = {.proc_open = t_open,
                               .proc_read = seq_read,
                               .proc_lseek = seq_lseek,
                               .proc_release = seq_release};

class SeqFile : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset();
		rows.clear();
		starts = stops = 0;
		dir = proc_mkdir("t", nullptr);
		ASSERT_NE(proc_create_data("table", 0644, dir, &kFops, nullptr), nullptr);
	}
	void TearDown() override
	{
		// Locals of a test body, such as a ProcFile, are destroyed before this runs, so what they
		// held should be gone by the time live allocations are counted.
		EXPECT_EQ(starts, stops) << "every start is followed by a stop";
		EXPECT_EQ(sim::live_allocations(), 0);
		sim::reset();
	}

	// What a reader should see.
	static std::string expected()
	{
		if (rows.empty())
			return "";
		std::string text = kHeader;
		for (const auto &r : rows)
			text += r + "\n";
		return text;
	}

	static void fill(int n, size_t width)
	{
		// Each row is its index followed by width copies of a letter that changes from row to row,
		// so a lost, repeated or swapped row shows. With width 3, row 27 is "27bbb".
		for (int i = 0; i < n; ++i)
			rows.push_back(std::to_string(i) + std::string(width, 'a' + i % 26));
	}

	struct proc_dir_entry *dir = nullptr;
};

} // namespace

TEST_F(SeqFile, AnyBufferSizeReadsTheSameText)
{
	struct Case {
		int rows;
		size_t width;
	};
	// The cases run from no text at all to 6713 bytes (a 23-byte header and 200 rows of 32 to 34),
	// which takes more than one read even with 4096.
	const Case tables[] = {{0, 0}, {1, 10}, {40, 60}, {200, 30}};
	for (const Case &t : tables) {
		rows.clear();
		fill(t.rows, t.width);
		for (size_t count : {1, 7, 64, 4096, 65536}) {
			// Starts nonzero so that the check for 0 proves it was written.
			ssize_t err = 1;
			EXPECT_EQ(sim::proc_read_all("t/table", count, &err), expected())
			    << t.rows << " rows, buffer " << count;
			EXPECT_EQ(err, 0);
		}
	}
}

TEST_F(SeqFile, RecordLargerThanTheBufferGrowsIt)
{
	fill(3, 10);
	// The long row sits between short ones, so the text before and after it is checked too.
	rows.insert(rows.begin() + 1, std::string(9000, 'x'));
	for (size_t count : {1, 7, 65536}) {
		ssize_t err = 1;
		EXPECT_EQ(sim::proc_read_all("t/table", count, &err), expected())
		    << "buffer " << count;
		EXPECT_EQ(err, 0);
	}
}

TEST_F(SeqFile, ReadsResumeWhereTheLastStopped)
{
	fill(5, 3);
	const std::string all = expected();
	sim::ProcFile f;
	ASSERT_EQ(f.open("t/table"), 0);
	std::string got;
	std::string chunk;
	// Piece by piece, with sizes that cut through rows.
	for (size_t count : {5, 30, 1, 2, 100}) {
		ssize_t n = f.read(count, chunk);
		ASSERT_GE(n, 0);
		EXPECT_LE(static_cast<size_t>(n), count);
		got += chunk;
	}
	EXPECT_EQ(got, all);
	EXPECT_EQ(f.read(10, chunk), 0) << "end of file";
	EXPECT_EQ(sim::live_allocations(), 2) << "the sequence file and its buffer";
	f.close();
}

TEST_F(SeqFile, SeekBackToZeroRestartsAndForwardSkips)
{
	fill(20, 20);
	const std::string all = expected();
	sim::ProcFile f;
	ASSERT_EQ(f.open("t/table"), 0);
	std::string chunk;
	ASSERT_GT(f.read(50, chunk), 0);
	EXPECT_EQ(f.seek(0, SEEK_SET), 0);
	std::string got;
	while (f.read(33, chunk) > 0)
		got += chunk;
	EXPECT_EQ(got, all) << "header once, from the top";

	// With a 23-byte header and 22-byte first rows, these land inside the header, at the start of
	// row 0, one byte into it, 11 bytes into row 3 (which starts at 89), and at the end, where
	// nothing is left to read.
	for (loff_t at :
	     {loff_t{1}, loff_t{23}, loff_t{24}, loff_t{100}, static_cast<loff_t>(all.size())}) {
		EXPECT_EQ(f.seek(at, SEEK_SET), at);
		got.clear();
		while (f.read(17, chunk) > 0)
			got += chunk;
		EXPECT_EQ(got, all.substr(static_cast<size_t>(at))) << "from " << at;
	}
	EXPECT_EQ(f.seek(0, SEEK_END), -EINVAL);
	EXPECT_EQ(f.seek(-1, SEEK_SET), -EINVAL);
}

TEST_F(SeqFile, FaultingUserBufferLosesNothing)
{
	fill(10, 40);
	const std::string all = expected();
	sim::ProcFile f;
	ASSERT_EQ(f.open("t/table"), 0);
	std::string chunk;
	std::string got;
	sim::fail_user();
	EXPECT_EQ(f.read(100, chunk), -EFAULT);
	// Takes the header and at most 7 bytes of row 0, so the next fault strikes with part of a row
	// already handed out. Neither fault may move the position, or got would miss bytes.
	ASSERT_GT(f.read(30, chunk), 0);
	got += chunk;
	sim::fail_user();
	EXPECT_EQ(f.read(100, chunk), -EFAULT) << "fault while handing out the leftover";
	while (f.read(100, chunk) > 0)
		got += chunk;
	EXPECT_EQ(got, all);
}

TEST_F(SeqFile, AllocationFailures)
{
	fill(3, 5);
	sim::ProcFile f;
	sim::fail_alloc(1);
	EXPECT_EQ(f.open("t/table"), -ENOMEM) << "no sequence file";
	// The same ProcFile opens after the failed attempt, so a failure must leave it reusable.
	ASSERT_EQ(f.open("t/table"), 0);
	std::string chunk;
	sim::fail_alloc(1);
	EXPECT_EQ(f.read(100, chunk), -ENOMEM) << "no buffer";
	// The failed read must not have used up any text: this one returns all 44 bytes, header
	// included.
	ssize_t n = f.read(65536, chunk);
	EXPECT_EQ(chunk, expected());
	EXPECT_EQ(n, static_cast<ssize_t>(expected().size()));
}

TEST(SeqPrintf, OverflowMarksTheBufferFull)
{
	char buf[16];
	struct seq_file m = {};
	m.buf = buf;
	m.size = sizeof buf;
	EXPECT_EQ(seq_printf(&m, "%s", "0123456789"), 0);
	EXPECT_EQ(m.count, 10u);
	EXPECT_EQ(seq_printf(&m, "%d", 12345), 0) << "15 bytes and the NUL fit";
	EXPECT_EQ(m.count, 15u);
	// One more byte and its NUL would need 17 of 16 bytes. The count is then set to the size,
	// which is how a full buffer is told from one that just fits at 15.
	EXPECT_EQ(seq_printf(&m, "x"), -1);
	EXPECT_EQ(m.count, m.size);
	EXPECT_EQ(seq_printf(&m, "y"), -1) << "a full buffer stays full";
	EXPECT_EQ(std::string(buf, 15), "012345678912345");
}
