// dhcp-snp-ctl's command line.
#include <gtest/gtest.h>

#include "../support/command_words.h"
#include "ctl_args.h"

namespace {

using testing_support::CommandWords;

// Braces at a call build a temporary CommandWords that lasts until the call has returned, so argv
// stays valid throughout the parse. No case passes port 7 itself, so a test can tell the default
// from a port that was given.
std::optional<ctl::Args> parse(CommandWords &&line)
{
	return ctl::parse_args(line.argc(), line.argv(), 7);
}

TEST(CtlArgs, CommandsAndOptionsInAnyOrder)
{
	const auto s = parse({"status"});
	ASSERT_TRUE(s);
	EXPECT_EQ(s->command, "status");
	EXPECT_EQ(s->dir, "/proc/dhcp_snp");
	EXPECT_FALSE(s->dir_given);
	EXPECT_EQ(s->port, 7u) << "the default port given";

	// The first --files is taken as apply's file, so only --files=/run/m sets the directory; 0x10
	// is read as hexadecimal, 16.
	const auto a = parse({"apply", "--files", "--port", "0x10", "--files=/run/m"});
	ASSERT_TRUE(a);
	EXPECT_EQ(a->command, "apply");
	EXPECT_EQ(a->file, "--files") << "apply's file is the next argument as it stands";
	EXPECT_EQ(a->dir, "/run/m");
	EXPECT_TRUE(a->dir_given);
	EXPECT_EQ(a->port, 16u);

	const auto stdin_apply = parse({"--files", "/m", "apply", "-", "--port=4294967295"});
	ASSERT_TRUE(stdin_apply);
	EXPECT_EQ(stdin_apply->file, "-");
	EXPECT_EQ(stdin_apply->dir, "/m");
	EXPECT_EQ(stdin_apply->port, 4294967295u);

	// An empty --files= is refused below when status follows; here --help ends the parse, and
	// --frobnicate is not reached.
	const auto h = parse({"--files=", "--help", "--frobnicate"});
	ASSERT_TRUE(h) << "the help stops the parse";
	EXPECT_TRUE(h->help);
	ASSERT_TRUE(parse({"status", "-h"}));
}

TEST(CtlArgs, WrongCommandLinesAreRefused)
{
	// Order counts for help: an unknown option ahead of -h is still refused.
	CommandWords cases[] = {
	    {},
	    {"--files", "/m"},
	    {"status", "status"},
	    {"status", "apply", "f"},
	    {"apply"},
	    {"show"},
	    {"--files"},
	    {"--files=", "status"},
	    {"--files", "", "status"},
	    {"--port", "status"},
	    {"--port", "4294967296", "status"},
	    {"--port", "-1", "status"},
	    {"--port", "", "status"},
	    {"--port", "1x", "status"},
	    {"--fil", "/m", "status"},
	    {"--frobnicate", "-h"},
	    {"--", "status"},
	    {"-hh"},
	    {"--version"},
	    {"status", "--version"},
	};
	testing_support::expect_refused(
	    cases, [](int argc, char **argv) { return ctl::parse_args(argc, argv, 7); });
}

} // namespace
