// The parsing of control-file writes: the copy and its capacity estimate, the
// tokenizer, the two validators and the MAC conversion.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "procfs/dhcp_snp_write_parse.h"
#include "procfs_test_helpers.h"
#include "sim/sim.h"

namespace {

using namespace std::string_literals;

// Nothing the helpers allocate may outlive a test.
class WriteParse : public ::testing::Test {
protected:
	// Each test starts from a reset simulation, so the zero expected in TearDown covers this
	// test's own allocations.
	void SetUp() override { sim::reset(); }
	void TearDown() override
	{
		// The count is read before the reset, while the state the test left behind is still there.
		// Tests must therefore kfree each buffer and table they were given.
		EXPECT_EQ(sim::live_allocations(), 0);
		sim::reset();
	}
};

// The estimate is the number of kept characters that are neither white space nor NUL, divided by
// chars_per_entry, plus one. For the first case 8 + 17 = 25 characters count, the space does not,
// and 25 / 9 + 1 = 3. The last byte goes whether or not it is a newline. For "ab\0cd\n" four
// characters count, so n is 5.
TEST_F(WriteParse, CopyKeepsAllButTheLastByteAndEstimatesTheCapacity)
{
	struct Case {
		const char *name;
		std::string text;
		int chars_per_entry;
		std::string want_text; // the buffer up to its end, NULs included
		int want_n;
	};
	// Without a newline and longer than one write keeps: 4095 bytes are taken, the last becomes
	// the NUL, and 4094 / 25 + 1 = 164.
	const std::string five_k(5000, 'x');
	const Case cases[] = {
	    {"trailing newline dropped", "br-lan_1 00:11:22:33:44:55\n", 9,
	     "br-lan_1 00:11:22:33:44:55\0"s, 25 / 9 + 1},
	    {"no newline: last char lost", "br-lan_1 00:11:22:33:44:55", 9,
	     "br-lan_1 00:11:22:33:44:5\0"s, 24 / 9 + 1},
	    {"single newline", "\n", 9, "\0"s, 1},
	    {"one per character", "ab c\n", 1, "ab c\0"s, 4},
	    {"white space not counted",
	     " \t\v\f\r\xa0"
	     "ab\n",
	     1,
	     " \t\v\f\r\xa0"
	     "ab\0"s,
	     3},
	    {"bytes behind a NUL counted", "ab\0cd\n"s, 1, "ab\0cd\0"s, 5},
	    {"4095 bytes kept of 5000", five_k, 25, std::string(4094, 'x') + "\0"s, 4094 / 25 + 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Starts at a value no case expects, so an estimate that was not written shows up.
		int n = -1;
		char *kbuf = nullptr;
		// A null table pointer asks for the text and the estimate alone. The entry size is still 1
		// because a size of 0 is refused.
		ssize_t r = dhcp_snp_get_write_data(c.text.data(), c.text.size(), &n, nullptr, 1,
		                                    c.chars_per_entry, &kbuf);
		// The whole count is reported even where the text was cut: 5000 for the long case.
		EXPECT_EQ(r, static_cast<ssize_t>(c.text.size()));
		ASSERT_NE(kbuf, nullptr);
		// Built with an explicit length, so that the comparison runs past an embedded NUL and
		// takes in the closing one.
		EXPECT_EQ(std::string(kbuf, c.want_text.size()), c.want_text);
		EXPECT_EQ(n, c.want_n);
		kfree(kbuf);
	}
}

// With a table pointer given, the call also allocates a table for n entries behind a leading s32,
// and the caller owns both blocks.
TEST_F(WriteParse, TableIsZeroedWithRoomForTheCapacity)
{
	struct Entry {
		char name[16];
		int v;
	};
	const std::string text = "abcdefghi\n"; // 9 characters, 1 per entry: n = 10
	int n = 0;
	void *table = nullptr;
	char *kbuf = nullptr;
	ASSERT_EQ(
	    dhcp_snp_get_write_data(text.data(), text.size(), &n, &table, sizeof(Entry), 1, &kbuf),
	    static_cast<ssize_t>(text.size()));
	ASSERT_EQ(n, 10);
	ASSERT_NE(table, nullptr);
	// Four bytes for the s32 plus ten entries of 20 bytes each: 204 bytes.
	const size_t size = sizeof(s32) + 10 * sizeof(Entry);
	const auto *bytes = static_cast<const unsigned char *>(table);
	for (size_t i = 0; i < size; i++) // every byte is readable and zero
		ASSERT_EQ(bytes[i], 0) << i;
	kfree(table);
	kfree(kbuf);
}

// Bad arguments, failed allocations and a faulting user buffer each give their own error code, and
// whatever was allocated before the failure is freed again.
TEST_F(WriteParse, RefusalsLeaveNothingAllocated)
{
	struct Case {
		const char *name;
		size_t count;
		size_t entry_size;
		int chars_per_entry;
		bool want_table;
		// Sets up the simulated failure just before the call; null where the arguments alone cause
		// the refusal. In the table case the second allocation fails, so the text buffer already
		// exists and has to be released.
		void (*arm)();
		ssize_t want;
	};
	const Case cases[] = {
	    {"zero bytes", 0, 1, 1, false, nullptr, -EINVAL},
	    {"entry size 0", 4, 0, 1, false, nullptr, -EINVAL},
	    {"chars per entry 0", 4, 1, 0, false, nullptr, -EINVAL},
	    {"buffer allocation", 4, 1, 1, false, [] { sim::fail_alloc(1); }, -ENOMEM},
	    {"faulting user buffer", 4, 1, 1, false, [] { sim::fail_user(); }, -EFAULT},
	    {"table allocation", 4, 8, 1, true, [] { sim::fail_alloc(2); }, -ENOMEM},
	    {"fault with a table asked", 4, 8, 1, true, [] { sim::fail_user(); }, -EFAULT},
	};
	const char text[] = "abc\n";
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A failure armed for the previous case must not reach this one.
		sim::clear_failures();
		if (c.arm)
			c.arm();
		int n = 0;
		void *table = reinterpret_cast<void *>(1);
		char *kbuf = nullptr;
		EXPECT_EQ(dhcp_snp_get_write_data(text, c.count, &n,
		                                  c.want_table ? &table : nullptr, c.entry_size,
		                                  c.chars_per_entry, &kbuf),
		          c.want);
		// Checked for every case, since TearDown alone could not tell which refusal leaked.
		EXPECT_EQ(sim::live_allocations(), 0);
	}
	sim::clear_failures();
}

// The plain copy drops the last byte and refuses a zero count just as the estimating variant does,
// but needs no entry size or capacity.
TEST_F(WriteParse, CopyWithoutEstimate)
{
	const std::string text = "-s 00:11:22:33:44:55\n";
	char *kbuf = nullptr;
	ASSERT_EQ(dhcp_snp_copy_write(text.data(), text.size(), &kbuf),
	          static_cast<ssize_t>(text.size()));
	EXPECT_STREQ(kbuf, "-s 00:11:22:33:44:55");
	kfree(kbuf);

	EXPECT_EQ(dhcp_snp_copy_write(text.data(), 0, &kbuf), -EINVAL);
	sim::fail_user();
	EXPECT_EQ(dhcp_snp_copy_write(text.data(), text.size(), &kbuf), -EFAULT);
	sim::fail_alloc(1);
	EXPECT_EQ(dhcp_snp_copy_write(text.data(), text.size(), &kbuf), -ENOMEM);
}

// All tokens of a text split at " ", then what the cursor does at the end.
std::vector<std::string> tokens(std::string text)
{
	std::vector<std::string> out;
	// The text parameter is a copy, so the splitter gets a writable buffer and the caller's case
	// stays intact for the comparison.
	char *cursor = text.data();
	char *tok;
	// An empty token is a pointer to an empty string, not null, so the loop does not stop early at
	// a leading space.
	while ((tok = dhcp_snp_strsep_data(&cursor, " ")) != nullptr)
		out.push_back(tok);
	EXPECT_EQ(cursor, nullptr);
	EXPECT_EQ(dhcp_snp_strsep_data(&cursor, " "), nullptr);
	return out;
}

// A run of spaces between two words is one separator, so "a   b" gives two tokens, but a leading
// or trailing space still yields an empty token. An empty text gives one empty token, and tabs and
// newlines stay inside theirs.
TEST(StrsepData, SplitsAtRunsOfSpacesOnly)
{
	struct Case {
		std::string text;
		std::vector<std::string> want;
	};
	const Case cases[] = {
	    {"a   b", {"a", "b"}},
	    {" a", {"", "a"}},
	    {"a ", {"a", ""}},
	    {"", {""}},
	    {"a\tb\nc d", {"a\tb\nc", "d"}},
	    {"br-lan_1 00:11:22:33:44:55 br-lan_2", {"br-lan_1", "00:11:22:33:44:55", "br-lan_2"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(tokens(c.text), c.want);
	}
}

TEST(StrsepData, NullArgumentsGiveNull)
{
	char text[] = "a b";
	char *cursor = text;
	// A cursor that holds null, the state a finished split leaves; this differs from passing no
	// cursor at all.
	char *none = nullptr;
	EXPECT_EQ(dhcp_snp_strsep_data(nullptr, " "), nullptr);
	EXPECT_EQ(dhcp_snp_strsep_data(&cursor, nullptr), nullptr);
	// The call without separators must not have moved the cursor.
	EXPECT_EQ(cursor, text);
	EXPECT_EQ(dhcp_snp_strsep_data(&none, " "), nullptr);
}

// The text must be exactly 17 characters with a colon behind each of the first five pairs; either
// letter case passes. "AA:bb:0c:1D:2e3F:" has the right length but a misplaced colon. A trailing
// newline is refused too, so it has to be removed before the check.
TEST(MacCheck, SixHexPairsJoinedByColons)
{
	struct Case {
		const char *text;
		int want;
	};
	const Case cases[] = {
	    {"00:11:22:33:44:55", 1},
	    {"AA:bb:0c:1D:2e:3F", 1},
	    {"ff:ff:ff:ff:ff:ff", 1},
	    {"AA-bb-0c-1D-2e-3F", 0},
	    {"AA:bb:0c:1D:2e:3", 0},
	    {"AA:bb:0c:1D:2e:3F0", 0},
	    {"AA:bb:0c:1D:2e:3g", 0},
	    {"gA:bb:0c:1D:2e:3F", 0},
	    {"AA:bb:0c:1D:2e3F:", 0},
	    {"AA:bb:0c:1D:2e:3F\n", 0},
	    {"", 0},
	    {nullptr, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text ? c.text : "(null)");
		EXPECT_EQ(dhcp_snp_mac_check(c.text), c.want);
	}
}

// Only the characters before the first white space are judged, which is why "40 minutes" passes.
// Nothing to judge also passes, as with the empty text, so a result of 1 does not promise that
// there is a digit. Signs and decimal points fail.
TEST(NumCheck, DigitsUpToWhiteSpaceOrTheEnd)
{
	struct Case {
		const char *text;
		int want;
	};
	const Case cases[] = {
	    {"40", 1},
	    {"40 minutes", 1},
	    {"40\tx", 1},
	    {"", 1},
	    {"0", 1},
	    {"4a", 0},
	    {"-5", 0},
	    {"+5", 0},
	    {"4.0", 0},
	    {nullptr, 0},
	    {"\xa0"
	     "x",
	     1}, // 0xA0 is white space for the kernel
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text ? c.text : "(null)");
		EXPECT_EQ(dhcp_snp_num_check(c.text), c.want);
	}
}

// Both letter cases convert alike: "2C" is 2 * 16 + 12 = 44, which is 0x2c. All texts here are
// well formed; malformed ones are covered for dhcp_snp_mac_check only.
TEST(MacConvert, EachPairBecomesOneByte)
{
	struct Case {
		const char *text;
		std::array<u8, 6> want;
	};
	const Case cases[] = {
	    {"0A:1b:2C:3d:4E:5f", {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}},
	    {"00:00:00:00:00:00", {0, 0, 0, 0, 0, 0}},
	    {"ff:FF:80:7f:01:10", {0xff, 0xff, 0x80, 0x7f, 0x01, 0x10}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		std::array<u8, 6> mac{};
		dhcp_snp_mac_convert(c.text, mac.data());
		EXPECT_EQ(mac, c.want);
	}
}

} // namespace
