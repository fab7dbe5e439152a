// The programs' shared command-line pieces: numbers with bounds and the
// getopt_long walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../support/command_words.h"
#include "command_line.h"
#include "number.h"

namespace {

using dhcp_snp::Digits;
using dhcp_snp::parse_number;

constexpr std::uint64_t U32 = 0xffffffffu;
constexpr std::uint64_t U64 = UINT64_MAX;

TEST(ParseNumber, TakesDigitsWithinTheBoundsOnly)
{
	struct {
		const char *text;
		std::uint64_t lo, hi;
		Digits digits;
		std::optional<std::uint64_t> want;
	} const cases[] = {
	    {"0", 0, U32, Digits::decimal_or_hex, 0},
	    {"256", 1, 256, Digits::decimal_or_hex, 256},
	    {"257", 1, 256, Digits::decimal_or_hex, std::nullopt},
	    {"0", 1, 256, Digits::decimal_or_hex, std::nullopt},
	    {"4294967295", 0, U32, Digits::decimal_or_hex, U32},
	    {"4294967296", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {"0x44534e50", 1, U32, Digits::decimal_or_hex, 0x44534e50},
	    {"0X44534E50", 1, U32, Digits::decimal_or_hex, 0x44534e50},
	    {"0xffffffff", 0, U32, Digits::decimal_or_hex, U32},
	    {"0x100000000", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {"0x", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {"0xg", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {"ff", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    // Leading zeros are decimal, not octal.
	    {"010", 0, U32, Digits::decimal_or_hex, 10},
	    {"09", 0, U32, Digits::decimal_or_hex, 9},
	    {"00000000000000000000001", 0, 1, Digits::decimal_or_hex, 1},
	    // Hexadecimal only where asked for.
	    {"0x50", 1, 65535, Digits::decimal, std::nullopt},
	    {"8067", 1, 65535, Digits::decimal, 8067},
	    {"65536", 1, 65535, Digits::decimal, std::nullopt},
	    // No sign, no blank, nothing after the digits, not empty.
	    {"", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {"-1", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {"-0", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {"+5", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {" 5", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {"5 ", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    {"2x", 1, 256, Digits::decimal_or_hex, std::nullopt},
	    {"1.5", 0, U32, Digits::decimal_or_hex, std::nullopt},
	    // The whole 64 bits, and beyond them.
	    {"18446744073709551615", 0, U64, Digits::decimal, U64},
	    {"18446744073709551616", 0, U64, Digits::decimal, std::nullopt},
	    {"0xffffffffffffffff", 0, U64, Digits::decimal_or_hex, U64},
	    {"0x10000000000000000", 0, U64, Digits::decimal_or_hex, std::nullopt},
	    {"99999999999999999999999", 0, U64, Digits::decimal, std::nullopt},
	    // A bound below a single digit.
	    {"9", 0, 5, Digits::decimal, std::nullopt},
	    {"5", 0, 5, Digits::decimal, 5},
	};
	for (const auto &c : cases)
		EXPECT_EQ(parse_number(c.text, c.lo, c.hi, c.digits), c.want)
		    << "\"" << c.text << "\" in " << c.lo << ".." << c.hi;
}

// Each step of a walk as one line: "option ID=VALUE", "word W",
// "wrong TEXT", "missing TEXT".
std::vector<std::string> walk(testing_support::CommandWords &&line)
{
	using Kind = dhcp_snp::Argument::Kind;
	static constexpr dhcp_snp::LongOption longs[] = {{"help", false, 'h'},
	                                                 {"files", true, 300},
	                                                 {"file-mode", true, 301},
	                                                 {"json", false, 302}};
	dhcp_snp::CommandLine cl(line.argc(), line.argv(), "hv", longs, "v");
	std::vector<std::string> steps;
	while (const auto a = cl.next()) {
		const std::string text(a->text);
		if (a->kind == Kind::option)
			steps.push_back("option " + std::to_string(a->id) + "=" +
			                std::string(a->value));
		else if (a->kind == Kind::word)
			steps.push_back("word " + std::string(a->value));
		else
			steps.push_back((a->kind == Kind::wrong_option ? "wrong " : "missing ") +
			                text);
		if (a->kind == Kind::word && a->value == "apply")
			steps.push_back("file " + std::string(cl.next_word().value_or("(none)")));
	}
	return steps;
}

using Steps = std::vector<std::string>;

TEST(CommandLine, TakesTheFormsEveryProgramTakes)
{
	EXPECT_EQ(walk({"--files", "/m", "--files=/n", "--files=", "--json", "-h", "--help"}),
	          (Steps{"option 300=/m", "option 300=/n",
	                 "option 300=", "option 302=", "option 104=", "option 104="}));
	// Words between options stay in their place; "-" and "" are words.
	EXPECT_EQ(walk({"status", "--json", "-", "", "dump"}),
	          (Steps{"word status", "option 302=", "word -", "word ", "word dump"}));
	// A repeated letter counts each time.
	EXPECT_EQ(walk({"-vvv", "-v"}),
	          (Steps{"option 118=", "option 118=", "option 118=", "option 118="}));
	// A value is the next argument whatever it looks like.
	EXPECT_EQ(walk({"--files", "--json", "--files", "--"}),
	          (Steps{"option 300=--json", "option 300=--"}));
	// After a word, the next argument as it stands.
	EXPECT_EQ(walk({"apply", "--json", "-h"}),
	          (Steps{"word apply", "file --json", "option 104="}));
	EXPECT_EQ(walk({"apply"}), (Steps{"word apply", "file (none)"}));
}

TEST(CommandLine, RefusesWhatNoProgramTakes)
{
	struct {
		testing_support::CommandWords line;
		const char *first; // the first step
	} cases[] = {
	    {{"--frobnicate"}, "wrong --frobnicate"},
	    {{"--frob=x"}, "wrong --frob=x"},
	    {{"-x"}, "wrong -x"},
	    {{"--json=yes"}, "wrong --json=yes"},
	    {{"--help=1"}, "wrong --help=1"},
	    // Abbreviations, ambiguous or not, are no option.
	    {{"--fil", "x"}, "wrong --fil"},
	    {{"--js"}, "wrong --js"},
	    {{"--he"}, "wrong --he"},
	    {{"--jso"}, "wrong --jso"},
	    // Letters run together, and a value glued to a letter.
	    {{"-hv"}, "wrong -hv"},
	    {{"-hh"}, "wrong -hh"},
	    {{"-vx"}, "wrong -vx"},
	    {{"-v=3"}, "wrong -v=3"},
	    {{"---files", "x"}, "wrong ---files"},
	    {{"--"}, "wrong --"},
	    {{"--files"}, "missing --files"},
	    {{"--file-mode"}, "missing --file-mode"},
	};
	for (auto &c : cases) {
		const std::vector<std::string> steps = walk(std::move(c.line));
		ASSERT_FALSE(steps.empty()) << c.first;
		EXPECT_EQ(steps.front(), c.first);
	}
}

TEST(CommandLine, EachWalkStartsAfresh)
{
	// A walk that stopped within "-vv" or at an error leaves nothing behind.
	EXPECT_EQ(walk({"-vx"}).front(), "wrong -vx");
	EXPECT_EQ(walk({"--json"}), (Steps{"option 302="}));
	EXPECT_EQ(walk({"-hv"}).front(), "wrong -hv");
	EXPECT_EQ(walk({"status"}), (Steps{"word status"}));
}

} // namespace
