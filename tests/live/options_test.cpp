// dhcp-snpd's command line.
#include <string>
#include <vector>

#include "live_support.h"
#include "options.h"

namespace {

TEST(DaemonOptions, ValuesAreTakenInBothForms)
{
	// Counts add up across arguments: -v and -vv give 1 + 2 = 3, and --wireless given twice keeps
	// both names in order. 0x10 is read as hexadecimal, 16, and 4294967000 fits 32 bits only as an
	// unsigned value.
	snpd::Options o;
	std::string err;
	ASSERT_TRUE(
	    snpd::parse_options({"--mount", "/tmp/m", "--settings=/etc/dhcp-snp.conf",
	                         "--netlink-port=0x10", "--wireless", "ra0", "--wireless=ra1",
	                         "--workers", "3", "--jiffies", "4294967000", "-v", "-vv"},
	                        o, err))
	    << err;
	EXPECT_EQ(o.host.mount_dir, "/tmp/m");
	EXPECT_EQ(o.settings, "/etc/dhcp-snp.conf");
	EXPECT_EQ(o.host.netlink_port, 16u);
	EXPECT_EQ(o.host.wireless, (std::vector<std::string>{"ra0", "ra1"}));
	EXPECT_EQ(o.host.workers, 3u);
	EXPECT_EQ(o.host.initial_jiffies, 4294967000u);
	EXPECT_EQ(o.verbosity, 3);
	EXPECT_FALSE(o.help);

	snpd::Options d;
	ASSERT_TRUE(snpd::parse_options({}, d, err));
	EXPECT_EQ(d.host.mount_dir, "/run/dhcp_snp");
	EXPECT_EQ(d.settings, "") << "no settings file unless named";
	EXPECT_EQ(d.host.netlink_port, 0x44534e50u);
	EXPECT_EQ(d.host.workers, 0u) << "one per processor";
	// -300 * 250 is -75000, which as an unsigned 32-bit value is 4294892296: the counter wraps
	// 75000 ticks after the start.
	EXPECT_EQ(d.host.initial_jiffies, static_cast<std::uint32_t>(-300 * 250));
}

TEST(DaemonOptions, BadValuesAreRefusedWithAReason)
{
	// Several rows sit just past a limit: 4294967296 is 2^32, 257 is one above the largest worker
	// count, and "sixteen-chars-xx" has 16 characters where Linux device names have at most 15.
	struct {
		std::vector<std::string> args;
		const char *reason; // a part of the message
	} const cases[] = {
	    {{"--mount"}, "needs a value"},
	    {{"--mount="}, "needs a directory"},
	    {{"--settings="}, "needs a file"},
	    {{"--netlink-port", "0"}, "port id"},
	    {{"--netlink-port", "4294967296"}, "port id"},
	    {{"--netlink-port", "-1"}, "port id"},
	    {{"--workers", "0"}, "1 to 256"},
	    {{"--workers", "257"}, "1 to 256"},
	    {{"--workers", "2x"}, "1 to 256"},
	    {{"--jiffies", "4294967296"}, "32-bit"},
	    {{"--wireless", "a/b"}, "device name"},
	    {{"--wireless", "sixteen-chars-xx"}, "device name"},
	    {{"--frobnicate"}, "unknown option"},
	    {{"-x"}, "unknown option"},
	};
	for (const auto &c : cases) {
		snpd::Options o;
		// Fresh for each row, so a message left by an earlier row cannot satisfy the search below.
		std::string err;
		EXPECT_FALSE(snpd::parse_options(c.args, o, err)) << c.args[0];
		EXPECT_NE(err.find(c.reason), std::string::npos) << c.args[0] << ": " << err;
	}
}

TEST(DaemonOptions, OnlyTheWholeFormsAreOptions)
{
	// The message for a command line, or "(taken)".
	const auto refusal = [](const std::vector<std::string> &args) {
		snpd::Options o;
		std::string err;
		// A fixed word stands for acceptance, so a command line taken by mistake shows up as a
		// plain mismatch.
		return snpd::parse_options(args, o, err) ? std::string("(taken)") : err;
	};
	// What getopt_long would take on its own: an abbreviation, letters run
	// together, "--" before words.
	EXPECT_EQ(refusal({"--mou", "/tmp/m"}), "unknown option --mou");
	EXPECT_EQ(refusal({"--work=3"}), "unknown option --work=3");
	EXPECT_EQ(refusal({"-vh"}), "unknown option -vh");
	EXPECT_EQ(refusal({"-hh"}), "unknown option -hh");
	EXPECT_EQ(refusal({"--", "x"}), "unknown option --");
	// The -v before it is fine; the message names the bare word.
	EXPECT_EQ(refusal({"-v", "x"}), "unknown option x");
	EXPECT_EQ(refusal({"--help=1"}), "unknown option --help=1");
	EXPECT_EQ(refusal({"--version"}), "unknown option --version");
	// A whole form with nothing after it gets a different message from an unknown one.
	EXPECT_EQ(refusal({"--jiffies"}), "--jiffies needs a value");

	snpd::Options o;
	std::string err;
	// --mount swallows --settings, which therefore needs no value of its own here.
	ASSERT_TRUE(snpd::parse_options({"--help", "--mount", "--settings", "-vvv"}, o, err))
	    << err;
	EXPECT_TRUE(o.help);
	EXPECT_EQ(o.host.mount_dir, "--settings") << "a value is the next argument as it stands";
	EXPECT_EQ(o.verbosity, 3);
}

} // namespace
