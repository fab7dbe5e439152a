// dhcp-snp-web's command line.
#include <gtest/gtest.h>

#include "../support/command_words.h"
#include "web_args.h"

namespace {

using testing_support::CommandWords;

// Taking the words by rvalue lets a test pass a braced list directly. The temporary lives until
// the call's full expression ends, so argv stays valid throughout parse_args.
std::optional<web::Args> parse(CommandWords &&line)
{
	return web::parse_args(line.argc(), line.argv());
}

TEST(WebArgs, ValuesInBothForms)
{
	const auto d = parse({});
	ASSERT_TRUE(d);
	EXPECT_EQ(d->dir, "/proc/dhcp_snp");
	EXPECT_FALSE(d->dir_given);
	EXPECT_EQ(d->address, "127.0.0.1");
	EXPECT_EQ(d->port, 8067);
	EXPECT_EQ(d->netlink_port, live::DHCP_SNP_DAEMON_PORTID);
	EXPECT_TRUE(d->allow_hosts.empty());
	EXPECT_FALSE(d->help);

	const auto a = parse({"--files", "/m", "--listen=192.0.2.1:080", "--allow-host", "router",
	                      "--allow-host=router:8067", "--port", "0x10"});
	ASSERT_TRUE(a);
	EXPECT_EQ(a->dir, "/m");
	EXPECT_TRUE(a->dir_given);
	EXPECT_EQ(a->address, "192.0.2.1");
	EXPECT_EQ(a->port, 80) << "the listening port is decimal";
	EXPECT_EQ(a->allow_hosts, (std::vector<std::string>{"router", "router:8067"}));
	// --port takes a hexadecimal form, so 0x10 gives 16, while --listen refuses the prefix (see
	// 0x50 below) and reads 080 as decimal 80.
	EXPECT_EQ(a->netlink_port, 16u);

	const auto h = parse({"-h", "--files=/m"});
	ASSERT_TRUE(h);
	EXPECT_TRUE(h->help);
	EXPECT_EQ(h->dir, "/m") << "the help does not stop the parse";
	EXPECT_FALSE(parse({"--help", "--frobnicate"}));
}

TEST(WebArgs, WrongCommandLinesAreRefused)
{
	// The numbers sit just outside their ranges: 0 and 65536 for a listening port, and 4294967296,
	// which is 2^32, for --port. "--list" is here because a shortened option name must not pass
	// for --listen.
	CommandWords cases[] = {
	    {"status"},
	    {"--files"},
	    {"--files="},
	    {"--files", ""},
	    {"--allow-host", ""},
	    {"--listen", "127.0.0.1"},
	    {"--listen", "127.0.0.1:0"},
	    {"--listen", "127.0.0.1:65536"},
	    {"--listen", "127.0.0.1:0x50"},
	    {"--listen", "127.0.0.1:"},
	    {"--listen", "localhost:80"},
	    {"--listen", "::1:80"},
	    {"--port", "4294967296"},
	    {"--port", "-1"},
	    {"--port="},
	    {"--list", "127.0.0.1:80"},
	    {"--help=1"},
	    {"-hh"},
	    {"--"},
	    {"--version"},
	};
	testing_support::expect_refused(cases, web::parse_args);
}

} // namespace
