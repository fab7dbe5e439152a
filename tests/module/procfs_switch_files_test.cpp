// The switch and timing files: dhcp_snp_enable, dhcp_snp_arp_check,
// dhcp_snp_ip_check and dhcp_snp_escap_time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_fixture.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "sim/sim.h"

namespace {

using namespace std::string_literals;

// Writes and reads the four single-value files and compares both the text and the module's own
// variables behind it. The fixture loads the module at one clock value and then moves the clock
// on, which separates times counted from the load from times counted from a write. The check and
// escape-time tests reset the value before each case, while the enable test is one sequence in
// which each step builds on the state before it.
constexpr u32 kLoadTick = 1000000; // the host ran a while before the load

// The module loaded at kLoadTick; the clock then moves on, so that a time
// counted from the write instead of from the load shows.
class SwitchFiles : public LoadedModule {
protected:
	// The device hook is used here only because it runs before the module is loaded, which makes
	// kLoadTick the load time.
	void AddDevices() override { sim::set_jiffies(kLoadTick); }
	void SetUp() override
	{
		LoadedModule::SetUp();
		// Moves the clock 3000000 / 15000 = 200 minutes past the load.
		sim::set_jiffies(kLoadTick + 3000000);
	}

	static std::string path(const std::string &file) { return "dhcp_snp/" + file; }

	// One write of text; a faulting buffer when fault is set.
	static ssize_t write(const std::string &file, const std::string &text, bool fault = false)
	{
		if (fault)
			sim::fail_user();
		ssize_t r = sim::proc_write(path(file), text);
		// Cleared after each write, so a failure armed by this helper or by the caller, such as a
		// refused hook, lasts for one write at most.
		sim::clear_failures();
		return r;
	}

	static std::string read_all(const std::string &file)
	{
		ssize_t err = 0;
		std::string s = sim::proc_read_all(path(file), 65536, &err);
		EXPECT_EQ(err, 0);
		return s;
	}
};

TEST_F(SwitchFiles, ReadGivesTheValueOnceThenEndOfFile)
{
	struct Case {
		const char *file;
		std::string want;
	};
	// These are the values right after the load, as no test step has written to the files yet.
	const Case cases[] = {
	    {"dhcp_snp_escap_time", "40\n"},
	    {"dhcp_snp_arp_check", "0\n"},
	    {"dhcp_snp_ip_check", "0\n"},
	    {"dhcp_snp_enable", "1\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		sim::ProcFile f;
		ASSERT_EQ(f.open(path(c.file)), 0);
		std::string out;
		EXPECT_EQ(f.read(65536, out), static_cast<ssize_t>(c.want.size()));
		EXPECT_EQ(out, c.want);
		// The value is not repeated: the position now stands behind the text, so this read reports
		// the end of the file until a seek moves back.
		EXPECT_EQ(f.read(65536, out), 0);
		EXPECT_EQ(f.seek(0, SEEK_SET), 0);
		EXPECT_EQ(f.read(65536, out), static_cast<ssize_t>(c.want.size()));
		EXPECT_EQ(out, c.want);

		// One byte at a time, from the position on: the whole text, then the end.
		EXPECT_EQ(f.seek(0, SEEK_SET), 0);
		for (char byte : c.want) {
			EXPECT_EQ(f.read(1, out), 1);
			EXPECT_EQ(out, std::string(1, byte));
		}
		EXPECT_EQ(f.read(1, out), 0);
		// A read that begins inside the text gets its rest.
		EXPECT_EQ(f.seek(1, SEEK_SET), 1);
		// From position 1 "40\n" leaves "0\n", and a value of one digit leaves just the newline.
		EXPECT_EQ(f.read(65536, out), static_cast<ssize_t>(c.want.size() - 1));
		EXPECT_EQ(out, c.want.substr(1));

		// Armed before the seek, which copies nothing to the caller and still succeeds; the read
		// is what hits the fault.
		sim::fail_user();
		EXPECT_EQ(f.seek(0, SEEK_SET), 0);
		EXPECT_EQ(f.read(65536, out), -EFAULT);
		sim::clear_failures();
	}
}

// The ARP and IP switches take the first byte when it is a digit.
TEST_F(SwitchFiles, CheckSwitchWrites)
{
	struct Case {
		const char *name;
		std::string text;
		bool fault;
		ssize_t want_ret;
		s32 want_value; // starting from 3
	};
	const std::string big(5000, '8');
	// The return value is the full length even when the text is ignored, so a writer does not see
	// that a letter or space changed nothing. The NUL literal is split in two because "\05" in one
	// piece would be read as a single octal escape.
	const Case cases[] = {
	    {"digit and newline", "1\n", false, 2, 1},
	    {"digit alone", "7", false, 1, 7},
	    {"zero", "0\n", false, 2, 0},
	    {"only the first byte counts", "10\n", false, 3, 1},
	    {"letter", "x\n", false, 2, 3},
	    {"leading tab", "\t1\n", false, 3, 3},
	    {"leading space", " 1\n", false, 3, 3},
	    {"newline only", "\n", false, 1, 3},
	    {"NUL first",
	     "\0"
	     "5\n"s,
	     false, 3, 3},
	    {"zero bytes", "", false, 0, 3},
	    {"long write", big, false, 5000, 8},
	    {"faulting buffer", "1\n", true, -EFAULT, 3},
	};
	struct File {
		const char *name;
		s32 *value;
	};
	// Pointers to the module's variables let each case set the starting value of 3 without going
	// through the write being tested.
	const File files[] = {
	    {"dhcp_snp_arp_check", &dhcp_snp_arp_check},
	    {"dhcp_snp_ip_check", &dhcp_snp_ip_check},
	};
	for (const File &f : files) {
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(f.name) + ": " + c.name);
			*f.value = 3;
			// No case writes a 3, so a value that is still 3 shows that the write left it alone.
			EXPECT_EQ(write(f.name, c.text, c.fault), c.want_ret);
			EXPECT_EQ(*f.value, c.want_value);
		}
	}
	ASSERT_EQ(write("dhcp_snp_arp_check", "7\n"), 2);
	EXPECT_EQ(read_all("dhcp_snp_arp_check"), "7\n");
}

// A sequence of enable writes, each with the state it leaves.
TEST_F(SwitchFiles, EnableRegistersAndUnregistersTheHook)
{
	struct Step {
		const char *name;
		std::string text;
		bool fail_hook;
		bool fault;
		ssize_t want_ret;
		s32 want_enable;
		int want_hooks;
	};
	// The order matters. Only 1 registers the hook and only 0 removes it, while another digit is
	// stored and leaves the hook as it is, so 5 appears once with and once without it. A refused
	// registration still stores 1, and the following step shows that writing 1 again retries
	// although the value is already 1.
	const Step steps[] = {
	    {"1 while registered", "1\n", false, false, 2, 1, 1},
	    {"0 unregisters", "0\n", false, false, 2, 0, 0},
	    {"0 again", "0\n", false, false, 2, 0, 0},
	    {"5 while unregistered", "5\n", false, false, 2, 5, 0},
	    {"letter", "on\n", false, false, 3, 5, 0},
	    {"zero bytes", "", false, false, 0, 5, 0},
	    {"faulting buffer", "1\n", false, true, -EFAULT, 5, 0},
	    {"refused registration", "1\n", true, false, -EFAULT, 1, 0},
	    {"1 tries again", "1\n", false, false, 2, 1, 1},
	    {"5 while registered", "5\n", false, false, 2, 5, 1},
	    {"only the first byte", "01\n", false, false, 3, 0, 0},
	    {"1 without newline", "1", false, false, 1, 1, 1},
	};
	for (const Step &s : steps) {
		SCOPED_TRACE(s.name);
		if (s.fail_hook)
			sim::fail_hook();
		EXPECT_EQ(write("dhcp_snp_enable", s.text, s.fault), s.want_ret);
		EXPECT_EQ(dhcp_snp_enable, s.want_enable);
		EXPECT_EQ(sim::hooks_registered(), s.want_hooks);
		// The module's own flag must agree with the number of hooks the simulated host really
		// holds.
		EXPECT_EQ(dhcp_snp_hook_has_reg, s.want_hooks);
	}
	EXPECT_EQ(read_all("dhcp_snp_enable"), "1\n");
}

// The escape time counts from the load, in minutes of 15000 ticks.
TEST_F(SwitchFiles, EscapeTimeWrites)
{
	// Comes to 1000000 + 105000 = 1105000. No successful case sets 7 minutes, so finding 7 and
	// this time afterwards means the write changed nothing.
	constexpr u32 kBefore = kLoadTick + 7 * 15000; // begin time before each case
	struct Case {
		const char *name;
		std::string text;
		bool fault;
		ssize_t want_ret;
		s32 want_minutes;
		u32 want_begin;
	};
	// The text is 47 spaces, three digits and a newline, 51 bytes. The first 50 are taken and the
	// last of those is dropped, which leaves "25".
	const std::string fifty_one =
	    std::string(47, ' ') + "259\n"; // the 50th byte, 9, is dropped
	// The last character kept is dropped before parsing, so "40" without a newline gives 4 and a
	// lone "5" gives nothing. The number is stored modulo 256: 300 becomes 44, and 44 * 15000 =
	// 660000 ticks. 256 also stores 0 but keeps the old begin time, unlike a written "0", which
	// sets it to the load. The long number is 10^24 + 1, and as 256 divides 10^24 the result is 1.
	const Case cases[] = {
	    {"10 minutes", "10\n", false, 3, 10, kLoadTick + 150000},
	    {"mod 256", "300\n", false, 4, 44, kLoadTick + 660000},
	    {"256 stores 0, begin unchanged", "256\n", false, 4, 0, kBefore},
	    {"0 is the load itself", "0\n", false, 2, 0, kLoadTick},
	    {"00 counts as written with 0", "00\n", false, 3, 0, kLoadTick},
	    {"letter before the digits", "x40\n", false, 4, 40, kLoadTick + 600000},
	    {"sign skipped", "-5\n", false, 3, 5, kLoadTick + 75000},
	    {"tab before", "\t20\n", false, 4, 20, kLoadTick + 300000},
	    {"word after a space", "12 minutes\n", false, 11, 12, kLoadTick + 180000},
	    {"letter after the digits", "4x\n", false, 3, 7, kBefore},
	    {"no newline: last digit lost", "40", false, 2, 4, kLoadTick + 60000},
	    {"single digit, no newline", "5", false, 1, 7, kBefore},
	    {"no digits", "abc\n", false, 4, 7, kBefore},
	    {"newline only", "\n", false, 1, 7, kBefore},
	    {"NUL ends the text",
	     "2\0"
	     "5\n"s,
	     false, 4, 2, kLoadTick + 30000},
	    {"cut to 50 bytes", fifty_one, false, 51, 25, kLoadTick + 375000},
	    {"255 is the largest", "255\n", false, 4, 255, kLoadTick + 255u * 15000},
	    {"long number, low 8 bits", "1000000000000000000000001\n", false, 26, 1,
	     kLoadTick + 15000},
	    {"zero bytes", "", false, 0, 7, kBefore},
	    {"faulting buffer", "10\n", true, -EFAULT, 7, kBefore},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Puts value and begin time back to 7 minutes. The next check also shows that the time
		// counts from the load, since the clock already stands 200 minutes later.
		ASSERT_EQ(write("dhcp_snp_escap_time", "7\n"), 2);
		ASSERT_EQ(dhcp_snp_filter_begin_time, kBefore);
		EXPECT_EQ(write("dhcp_snp_escap_time", c.text, c.fault), c.want_ret);
		EXPECT_EQ(dhcp_snp_escap_time, c.want_minutes);
		EXPECT_EQ(dhcp_snp_filter_begin_time, c.want_begin);
	}
}

TEST_F(SwitchFiles, EscapeTimeDecidesWhetherEnforcementIsSuspended)
{
	// The clock stands 200 minutes after the load: 40 minutes are over.
	EXPECT_FALSE(dhcp_snp_in_escape());
	// 250 minutes are 3750000 ticks, beyond the 3000000 that have passed, so enforcement is
	// suspended again although the first period had run out.
	ASSERT_EQ(write("dhcp_snp_escap_time", "250\n"), 4);
	EXPECT_TRUE(dhcp_snp_in_escape());
	// 199 minutes are 2985000 ticks, just short of the time passed, so the suspension ends at once
	// with the write.
	ASSERT_EQ(write("dhcp_snp_escap_time", "199\n"), 4);
	EXPECT_FALSE(dhcp_snp_in_escape());
	EXPECT_EQ(read_all("dhcp_snp_escap_time"), "199\n");
}

} // namespace
