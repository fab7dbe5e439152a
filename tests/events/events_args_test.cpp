// dhcp-snp-events' command line.
#include <gtest/gtest.h>

#include "../support/command_words.h"
#include "events_args.h"

namespace {

using testing_support::CommandWords;

// Feeds word lists to the command line parser and checks the options it returns, or that it
// returns none. A braced list at the call becomes a temporary CommandWords that lives until the
// parser is done with argc and argv. One test covers accepted lines, the other refused ones.
std::optional<events::Args> parse(CommandWords &&line)
{
	return events::parse_args(line.argc(), line.argv());
}

TEST(EventsArgs, OptionsBeforeAndAfterTheCommand)
{
	const auto d = parse({"dump"});
	ASSERT_TRUE(d);
	EXPECT_EQ(d->command, "dump");
	EXPECT_EQ(d->port, live::DHCP_SNP_DAEMON_PORTID);
	EXPECT_EQ(d->format, events::Format::readable);
	EXPECT_EQ(d->target, events::Target::automatic);
	EXPECT_EQ(d->rcvbuf, 0);

	// A value may follow its option after = or as the next word, and 0x10 is read as hexadecimal,
	// giving 16.
	const auto l = parse({"--daemon", "--port=0x10", "listen", "--drops", "--raw", "--json",
	                      "--rcvbuf", "1073741824", "--files", "/m"});
	ASSERT_TRUE(l);
	EXPECT_EQ(l->command, "listen");
	EXPECT_EQ(l->target, events::Target::daemon);
	EXPECT_EQ(l->port, 16u);
	EXPECT_TRUE(l->drops);
	EXPECT_EQ(l->format, events::Format::json) << "the last of --raw and --json";
	// 1 << 30 is the upper limit: 1073741825, one more, is among the refused lines below.
	EXPECT_EQ(l->rcvbuf, 1 << 30);
	EXPECT_EQ(l->files, "/m");

	const auto c = parse({"counters", "--kernel", "--json", "--port", "0"});
	ASSERT_TRUE(c);
	EXPECT_EQ(c->target, events::Target::kernel);
	EXPECT_EQ(c->port, 0u);
	EXPECT_EQ(parse({"--raw", "dump"})->format, events::Format::text);

	// Order decides: the bad port is refused before -h is reached, but -h wins over a bad port
	// after it.
	const auto h = parse({"--port", "x", "-h"});
	EXPECT_FALSE(h) << "a wrong option before the help";
	const auto h2 = parse({"-h", "--port", "x"});
	ASSERT_TRUE(h2);
	EXPECT_TRUE(h2->help);
}

TEST(EventsArgs, WrongCommandLinesAreRefused)
{
	// Some options are wrong only for their command: listen takes --drops, dump does not. Port
	// 4294967296 is one more than 32 bits hold.
	CommandWords cases[] = {
	    {},
	    {"--json"},
	    {"listen", "dump"},
	    {"follow"},
	    {"dump", "--drops"},
	    {"counters", "--rcvbuf", "10"},
	    {"counters", "--raw"},
	    {"listen", "--rcvbuf", "0"},
	    {"listen", "--rcvbuf", "1073741825"},
	    {"listen", "--rcvbuf"},
	    {"listen", "--rcvbuf="},
	    {"dump", "--port", "4294967296"},
	    {"dump", "--port", "-1"},
	    {"dump", "--port", "0x"},
	    {"dump", "--files="},
	    {"dump", "--json=1"},
	    {"dump", "--js"},
	    {"dump", "--"},
	    {"dump", "-"},
	    {"-hh"},
	    {"--help=1"},
	    {"dump", "--version"},
	};
	testing_support::expect_refused(cases, events::parse_args);
}

} // namespace
