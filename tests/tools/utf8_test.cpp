// Client bytes made valid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace {

const std::string R = "\xef\xbf\xbd"; // U+FFFD

// One U+FFFD stands for each bad byte, not for each bad sequence, so n is the number of input
// bytes refused.
std::string replaced(int n)
{
	std::string out;
	for (int i = 0; i < n; i++)
		out += R;
	return out;
}

TEST(Utf8Test, ValidSequencesPassAndEveryOtherByteIsReplaced)
{
	// Overlong forms, surrogates and values beyond the range fail as a whole: c0 af c1 bf gives
	// four marks. After a cut sequence, reading resumes at the next byte, so f0 9f 98 c3 a9 gives
	// three marks and then the valid c3 a9. Literals are split where a letter after a hex escape
	// would be read as part of it, and the NUL case passes its length because a C string would end
	// at the NUL.
	const struct {
		const char *what;
		std::string in;
		std::string want;
	} cases[] = {
	    {"ASCII", "laptop-7", "laptop-7"},
	    {"empty", "", ""},
	    {"two bytes", "caf\xc3\xa9", "caf\xc3\xa9"},
	    {"three bytes", "\xe2\x82\xac", "\xe2\x82\xac"},
	    {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
	    {"lowest and highest code points of each length",
	     "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"
	     "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
	     "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
	    {"ff and fe",
	     "\xff"
	     "A\xfe",
	     R + "A" + R},
	    {"overlong two bytes", "\xc0\xaf\xc1\xbf", replaced(4)},
	    {"overlong three bytes", "\xe0\x80\xaf", R + R + R},
	    {"overlong four bytes", "\xf0\x8f\xbf\xbf", replaced(4)},
	    {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", replaced(6)},
	    {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf5\x80\x80\x80", replaced(8)},
	    {"stray continuation",
	     "a\x80"
	     "b",
	     "a" + R + "b"},
	    {"cut two bytes at the end", "ab\xc3", "ab" + R},
	    {"cut three bytes before ASCII",
	     "\xe2\x82"
	     "x",
	     R + R + "x"},
	    {"cut four bytes before a valid one", "\xf0\x9f\x98\xc3\xa9", R + R + R + "\xc3\xa9"},
	    {"NUL passes", std::string("a\0b", 3), std::string("a\0b", 3)},
	};
	for (const auto &c : cases)
		EXPECT_EQ(nlformat::to_valid_utf8(c.in), c.want) << c.what;
}

} // namespace
