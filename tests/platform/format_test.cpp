// Kernel formatting, character classes and number parsing.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// Checks the kernel flavour of text handling: the printf family with its %pM and %pI4 extensions,
// character classes, number and IPv4 parsing, and bounded string copies. Most tests are tables of
// inputs with the expected text, value and stopping point. Standard conversions are compared with
// the C library's own output instead of fixed strings. The fmt helper formats into a local buffer
// and checks the returned length on every call.
const u8 kMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const u8 kIp[4] = {192, 168, 1, 10};

// To the compiler's format check, %pM is a plain %p followed by the letter M, so the kernel
// extensions pass it.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
	char buf[256];
	va_list args;
	va_start(args, f);
	int n = kernel::vsnprintf(buf, sizeof buf, f, args);
	va_end(args);
	// Holds only for output under 256 characters: vsnprintf returns the full length even when it
	// cuts the text, while strlen sees only what was stored.
	EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
	return buf;
}

} // namespace

TEST(Format, MacAndIpv4HonourWidthAndLeftAlignment)
{
	EXPECT_EQ(fmt("%pM", kMac), "00:1a:2b:3c:4d:5e");
	// A MAC takes 17 characters, so a field of 20 adds three spaces, on the right with the minus
	// flag and on the left without.
	EXPECT_EQ(fmt("[%-20pM]", kMac), "[00:1a:2b:3c:4d:5e   ]");
	EXPECT_EQ(fmt("[%20pM]", kMac), "[   00:1a:2b:3c:4d:5e]");
	EXPECT_EQ(fmt("%pI4", kIp), "192.168.1.10");
	EXPECT_EQ(fmt("[%-20pI4]", kIp), "[192.168.1.10        ]");
	EXPECT_EQ(fmt("[%16pI4]", kIp), "[    192.168.1.10]");
	const u8 zero[4] = {0, 0, 0, 0};
	EXPECT_EQ(fmt("%pI4|%pM", zero, kMac), "0.0.0.0|00:1a:2b:3c:4d:5e");
	// The listing row: the characters after the extension are literal text.
	EXPECT_EQ(fmt("%-20pM%-20pI4%-16s|", kMac, kIp, "br-lan_1"),
	          "00:1a:2b:3c:4d:5e   192.168.1.10        br-lan_1        |");
}

TEST(Format, NullTextAndPointers)
{
	// Through volatile, the compiler can't assume the argument is null and warn about it.
	const char *volatile none = nullptr;
	EXPECT_EQ(fmt("%s", none), "(null)");
	EXPECT_EQ(fmt("%pM", static_cast<const void *>(nullptr)), "(null)");
	// Zero-padded to the width of a pointer: 16 digits on 64-bit hosts, 8 on 32-bit ones.
	EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0x1234)),
	          std::string(2 * sizeof(void *) - 4, '0') + "1234");
}

// Standard conversions print what the C library prints.
TEST(Format, StandardConversionsMatchTheCLibrary)
{
	struct Case {
		const char *format;
		long long value;
	};
	const Case cases[] = {
	    {"%d", -42},
	    {"%5d", 42},
	    {"%-5d|", 42},
	    {"%05d", -42},
	    {"%+d", 7},
	    {"% d", 7},
	    {"%.3d", 5},
	    {"%x", 255},
	    {"%X", 255},
	    {"%#x", 255},
	    {"%02x", 10},
	    {"%o", 8},
	    {"%#o", 8},
	    {"%u", 3000000000LL},
	    {"%ld", -1234567890123LL},
	    {"%lld", -9000000000000000000LL},
	    {"%hhd", 300},
	    {"%hu", 70000},
	    {"%zu", 123},
	    {"%-15ld|", 900},
	};
	for (const Case &c : cases) {
		char want[64];
		char got[64];
		std::string f = c.format;
		int wn;
		int gn;
		// The order of these tests matters: "%lld" also contains a single l, so ll must be looked
		// for first. Each branch casts the value to the type its format reads, because a
		// mismatched variadic argument is undefined behaviour.
		if (f.find("ll") != std::string::npos) {
			wn = std::snprintf(want, sizeof want, c.format, c.value);
			gn = kernel::snprintf(got, sizeof got, c.format, c.value);
		} else if (f.find('l') != std::string::npos) {
			wn = std::snprintf(want, sizeof want, c.format, static_cast<long>(c.value));
			gn =
			    kernel::snprintf(got, sizeof got, c.format, static_cast<long>(c.value));
		} else if (f.find('z') != std::string::npos) {
			wn = std::snprintf(want, sizeof want, c.format,
			                   static_cast<size_t>(c.value));
			gn = kernel::snprintf(got, sizeof got, c.format,
			                      static_cast<size_t>(c.value));
		} else {
			// The short formats take an int and narrow it while printing: 300 under %hhd gives 44,
			// and 70000 under %hu gives 4464. For %u, 3000000000 passes through a negative int and
			// prints as 3000000000 again.
			wn = std::snprintf(want, sizeof want, c.format, static_cast<int>(c.value));
			gn = kernel::snprintf(got, sizeof got, c.format, static_cast<int>(c.value));
		}
		EXPECT_EQ(gn, wn) << c.format;
		EXPECT_STREQ(got, want) << c.format;
	}
	EXPECT_EQ(fmt("%c%c|%3c|%-3c|", 'a', 'b', 'c', 'd'), "ab|  c|d  |");
	// In %5.1s the precision first cuts "xyz" to "x", then the width pads it to five.
	EXPECT_EQ(fmt("%.3s|%5.1s|%*s|%-*s|", "abcdef", "xyz", 4, "a", 3, "b"),
	          "abc|    x|   a|b  |");
	// A negative width passed through * means left alignment: -4 prints 1 and three spaces.
	EXPECT_EQ(fmt("%*d|%.*d", -4, 1, 3, 2), "1   |002");
	EXPECT_EQ(fmt("100%%"), "100%");
}

TEST(Format, TruncatesButReturnsTheFullLength)
{
	struct Case {
		size_t size;
		const char *stored;
	};
	// The size includes the NUL: 5 keeps four characters, 17 loses the last digit, and 18 is the
	// first that holds the whole MAC.
	const Case cases[] = {
	    {0, "untouched"},          {1, ""}, {5, "00:1"}, {17, "00:1a:2b:3c:4d:5"},
	    {18, "00:1a:2b:3c:4d:5e"},
	};
	for (const Case &c : cases) {
		char buf[32];
		// Gives the size 0 case something to preserve, as not even a NUL may be written then.
		std::strcpy(buf, "untouched");
		int n = kernel::snprintf(buf, c.size, "%pM", kMac);
		EXPECT_EQ(n, 17) << "size " << c.size;
		EXPECT_STREQ(buf, c.stored) << "size " << c.size;
	}
	// Nothing is written past size, not even by a long padded field.
	char buf[8];
	std::memset(buf, 'x', sizeof buf);
	// The padded field is 20 long, but only "ab " and the NUL fit in 4 bytes, so buf[4] keeps its
	// x.
	EXPECT_EQ(kernel::snprintf(buf, 4, "%-20s", "ab"), 20);
	EXPECT_STREQ(buf, "ab ");
	EXPECT_EQ(buf[4], 'x');
	// A null buffer with size 0 just measures: "10.20" is 5 characters.
	EXPECT_EQ(kernel::snprintf(nullptr, 0, "%d.%d", 10, 20), 5);
}

TEST(CharClass, LatinOneSpaceCounts)
{
	// 0xA0 is the Latin-1 no-break space, which the kernel's table counts as a space.
	EXPECT_TRUE(kernel::isspace(0xA0));
	for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '})
		EXPECT_TRUE(kernel::isspace(c)) << int(c);
	for (int c : {0x61, 0x30, 0x00, 0x85, 0xFF})
		EXPECT_FALSE(kernel::isspace(static_cast<unsigned char>(c))) << c;
	EXPECT_TRUE(kernel::isdigit('7'));
	EXPECT_FALSE(kernel::isdigit('a'));
	EXPECT_TRUE(kernel::isxdigit('F'));
	EXPECT_TRUE(kernel::isxdigit('a'));
	EXPECT_FALSE(kernel::isxdigit('g'));
}

TEST(Strtol, StopsAtTheFirstNonDigit)
{
	struct Case {
		const char *text;
		unsigned base;
		long value;
		size_t consumed;
	};
	// 2^32 is kept in a 64-bit long and wraps to 0 in a 32-bit one.
	const long two_to_32 = static_cast<long>(4294967296LL);
	// Base 0 picks the base from the prefix: "019" is octal because of its leading 0 and stops at
	// the 9, giving 1 after two characters. "0x" without a hex digit after it is not a prefix, so
	// only the 0 is read. A lone minus sign is consumed, but leading spaces are not skipped.
	const Case cases[] = {
	    {"0A:1b", 16, 10, 2}, // a MAC byte
	    {"1b:", 16, 27, 2},   {"0x1F", 16, 31, 4}, {"0x1F", 0, 31, 4},
	    {"017", 0, 15, 3},    {"019", 0, 1, 2},    {"42abc", 10, 42, 2},
	    {"-42 ", 10, -42, 3}, {"- 1", 10, 0, 1},   {"", 10, 0, 0},
	    {"x", 16, 0, 0},      {"0x", 16, 0, 1},    {"ff", 0, 0, 0},
	    {" 5", 10, 0, 0},     {"99", 8, 0, 0},     {"4294967296", 10, two_to_32, 10},
	};
	for (const Case &c : cases) {
		char *end = nullptr;
		EXPECT_EQ(simple_strtol(c.text, &end, c.base), c.value)
		    << c.text << " base " << c.base;
		EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed)
		    << c.text << " base " << c.base;
	}
	// A null end pointer is allowed when the stopping point isn't wanted.
	EXPECT_EQ(simple_strtoul("123", nullptr, 10), 123ul);
	EXPECT_EQ(simple_strtoul("0x10", nullptr, 0), 16ul);
}

TEST(In4Pton, ParsesDottedQuads)
{
	struct Case {
		const char *text;
		int srclen; // -1: up to the NUL
		// With -1 any character may follow the fourth number except another dot; with ' ' only a
		// space or the end of the text may.
		int delim;
		int ok;
		u8 addr[4];
		int stop; // where parsing stopped
	};
	const Case cases[] = {
	    {"192.168.1.10", -1, -1, 1, {192, 168, 1, 10}, 12},
	    {"1.2.3.4x", -1, -1, 1, {1, 2, 3, 4}, 7},
	    {"1.2.3.4 rest", -1, -1, 1, {1, 2, 3, 4}, 7},
	    {"1.2.3.4:80", -1, -1, 1, {1, 2, 3, 4}, 7},
	    {"0.0.0.0", -1, -1, 1, {0, 0, 0, 0}, 7},
	    {"255.255.255.255", -1, -1, 1, {255, 255, 255, 255}, 15},
	    {"001.2.3.4", -1, -1, 1, {1, 2, 3, 4}, 9},
	    {"1.2.3.45", 7, -1, 1, {1, 2, 3, 4}, 7}, // srclen ends it
	    {"1.2.3", -1, -1, 0, {}, 5},
	    {"256.1.1.1", -1, -1, 0, {}, 2},
	    {"1.2.3.256", -1, -1, 0, {}, 8},
	    {"1..2.3", -1, -1, 0, {}, 2},
	    {".1.2.3", -1, -1, 0, {}, 0},
	    {"1.2.3.4.5", -1, -1, 0, {}, 7},
	    {"1.2.3.", -1, -1, 0, {}, 6},
	    {"", -1, -1, 0, {}, 0},
	    {"1.2.3.4 x", -1, ' ', 1, {1, 2, 3, 4}, 7},
	    {"1.2.3.4x", -1, ' ', 0, {}, 7},
	    {"1.2.3.4", -1, ' ', 1, {1, 2, 3, 4}, 7},
	};
	for (const Case &c : cases) {
		// A pattern no expected address contains, to show that a failed parse leaves dst alone
		// even after reading some valid numbers.
		u8 dst[4] = {0xEE, 0xEE, 0xEE, 0xEE};
		const char *end = nullptr;
		EXPECT_EQ(in4_pton(c.text, c.srclen, dst, c.delim, &end), c.ok) << c.text;
		EXPECT_EQ(end - c.text, c.stop) << c.text;
		if (c.ok) {
			EXPECT_EQ(0, std::memcmp(dst, c.addr, 4)) << c.text;
		} else {
			const u8 untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
			EXPECT_EQ(0, std::memcmp(dst, untouched, 4)) << c.text;
		}
	}
	u8 dst[4];
	EXPECT_EQ(in4_pton("10.0.0.1", -1, dst, -1, nullptr), 1);
}

// The kernel's results: the length copied, or -E2BIG when the text was cut;
// always terminated; the padded form leaves nothing of the old field behind
// the NUL, the plain one leaves it as it was.
TEST(Strscpy, CutsTerminatesAndPads)
{
	struct Case {
		const char *src;
		size_t size;
		ssize_t result;
		// Null marks the size 0 case, where not even a terminator is written.
		const char *copied;
	};
	const Case cases[] = {
	    {"eth0", 8, 4, "eth0"},
	    {"1234567", 8, 7, "1234567"},
	    {"12345678", 8, -E2BIG, "1234567"},
	    {"", 8, 0, ""},
	    {"abc", 1, -E2BIG, ""},
	    {"abc", 0, -E2BIG, nullptr},
	};
	for (const Case &c : cases) {
		for (bool pad : {false, true}) {
			char field[8];
			std::memset(field, 'x', sizeof field);
			// No size exceeds the 8 bytes of field, so padding up to size stays inside it.
			ssize_t r =
			    pad ? strscpy_pad(field, c.src, c.size) : strscpy(field, c.src, c.size);
			EXPECT_EQ(r, c.result) << c.src << " size " << c.size << " pad " << pad;
			if (!c.copied) {
				EXPECT_EQ(field[0], 'x') << "size 0 writes nothing";
				continue;
			}
			EXPECT_STREQ(field, c.copied) << c.src << " size " << c.size;
			// Starts just after the NUL: for "eth0" in 8 bytes it checks bytes 5 to 7. When the
			// text fills the field there is nothing to check.
			for (size_t i = std::strlen(c.copied) + 1; i < c.size; i++)
				EXPECT_EQ(field[i], pad ? '\0' : 'x')
				    << c.src << " byte " << i << " pad " << pad;
		}
	}
	// The source is read no further than the field: a 16-byte name without
	// its NUL is cut, not overrun.
	const char name[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
	                       'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
	char out[16];
	EXPECT_EQ(strscpy(out, name, sizeof out), -E2BIG);
	EXPECT_STREQ(out, "abcdefghijklmno");
}
