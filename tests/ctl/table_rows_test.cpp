// The table listing matched row by row against the module's dump: clients
// whose texts break the listing's columns are each shown once with their
// exact texts, and a text shaped like a row forges none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_rows.h"
#include "terminal_text.h"

namespace {

using ctlfiles::Binding;

std::string col(const std::string &text, std::size_t width)
{
	return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The row the module prints for b ("%-20s%-20s%-16s%-15ld%-30s%-21s%-30s").
std::string row(const Binding &b)
{
	return col(b.mac, 20) + col(b.ip, 20) + col(b.bridge, 16) +
	       col(std::to_string(b.renew), 15) + col(b.host, 30) + col(b.uid, 21) +
	       col(b.vendor, 30) + (b.dynamic ? "dynamic\n" : "static\n");
}

Binding client(std::string mac, std::string host, std::string uid, std::string vendor)
{
	return {mac, "192.168.1.50", "br-lan_1", 600, host, uid, vendor, true};
}

const std::string kUid20 = "01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13:14";

// A client's texts of every shape that does not fit a column.
const std::vector<Binding> kClients = {
    client("02:00:00:00:00:01", "my laptop", "NULL", "NULL"),
    client("02:00:00:00:00:02", std::string(40, 'h'), "NULL", "NULL"),
    client("02:00:00:00:00:03", "tv", kUid20, "NULL"),
    client("02:00:00:00:00:04", "NULL", "NULL", "dhcpcd-10.0.6:Linux-6.1:x86_64"),
    client("02:00:00:00:00:05", "NULL", "NULL", "dhcpcd-10.0.6:Linux-6.12:x86_64"),
    client("02:00:00:00:00:06", "DESKTOP-1", "01:02:c0:00:00:00:06", "MSFT 5.0"),
    client("02:00:00:00:00:07",
           "\xff"
           "A\xfe",
           "NULL", "NULL"),
    client("02:00:00:00:00:08", "caf\xc3\xa9-\xe2\x98\x95", "NULL", "NULL"),
};

TEST(TableRowsTest, EveryClientOnceWithItsTexts)
{
	std::string listing = ctlfiles::table_header();
	for (const Binding &b : kClients)
		listing += row(b);
	const std::vector<ctlfiles::StaticBinding> statics = {
	    {"00:aa:bb:cc:dd:ee", "192.168.1.20"}};
	listing +=
	    row({"00:aa:bb:cc:dd:ee", "192.168.1.20", "NULL", 0, "NULL", "NULL", "NULL", false});
	std::string why;
	const auto rows = ctlfiles::match_table_rows(listing, kClients, statics, why);
	ASSERT_TRUE(rows) << why;
	ASSERT_EQ(rows->size(), kClients.size() + 1);
	for (std::size_t i = 0; i < kClients.size(); i++) {
		EXPECT_EQ((*rows)[i].mac, kClients[i].mac);
		EXPECT_EQ((*rows)[i].host, kClients[i].host);
		EXPECT_EQ((*rows)[i].uid, kClients[i].uid);
		EXPECT_EQ((*rows)[i].vendor, kClients[i].vendor);
		EXPECT_EQ((*rows)[i].bridge, "br-lan_1");
		EXPECT_TRUE((*rows)[i].dynamic);
	}
	EXPECT_FALSE(rows->back().dynamic);
	EXPECT_EQ(rows->back().ip, "192.168.1.20");
}

TEST(TableRowsTest, EmptyTable)
{
	std::string why;
	const auto rows = ctlfiles::match_table_rows("", {}, {}, why);
	ASSERT_TRUE(rows) << why;
	EXPECT_TRUE(rows->empty());
}

// A host name of 30 characters with blanks and then a 31-character vendor
// read as words make a second, static row; a host name with a newline and
// a whole row in it makes a row of its own. Neither is taken.
TEST(TableRowsTest, TextsShapedLikeRowsForgeNothing)
{
	const std::vector<Binding> forgers = {
	    client("02:00:00:00:00:11", "A B CCCCCCCCCCCCCCCCCCCCCCCCCC", "NULL",
	           "00:66:66:66:66:66 10.0.0.66 x"),
	    client("02:00:00:00:00:12", "x\n02:00:00:00:00:99   10.9.9.9 br-lan_1 1 h u v dynamic",
	           "NULL", "NULL"),
	};
	std::string listing = ctlfiles::table_header();
	for (const Binding &b : forgers)
		listing += row(b);
	std::string why;
	const auto rows = ctlfiles::match_table_rows(listing, forgers, {}, why);
	ASSERT_TRUE(rows) << why;
	ASSERT_EQ(rows->size(), 2u);
	EXPECT_EQ((*rows)[0].host, forgers[0].host);
	EXPECT_EQ((*rows)[1].host, forgers[1].host);
}

// What the listing holds and the dump does not (or the other way round) is
// a table that changed between the reads: no answer rather than a wrong one.
TEST(TableRowsTest, ListingAndDumpDisagree)
{
	const Binding a = kClients[0], b = kClients[1];
	struct Case {
		const char *what;
		std::string listing;
		std::vector<Binding> dump;
	} cases[] = {
	    {"a row the dump lacks", ctlfiles::table_header() + row(a) + row(b), {a}},
	    {"a binding the listing lacks", ctlfiles::table_header() + row(a), {a, b}},
	    {"a text that changed",
	     ctlfiles::table_header() + row(a),
	     {client(a.mac, "other", "NULL", "NULL")}},
	    {"no header", row(a), {a}},
	    {"a cut row", ctlfiles::table_header() + row(a).substr(0, 60), {a}},
	};
	for (const Case &c : cases) {
		std::string why;
		EXPECT_FALSE(ctlfiles::match_table_rows(c.listing, c.dump, {}, why)) << c.what;
		EXPECT_FALSE(why.empty()) << c.what;
	}
}

TEST(TerminalTextTest, ControlsAndBadBytesEscaped)
{
	const struct {
		std::string in, out;
	} cases[] = {
	    {"laptop", "laptop"},
	    {"my laptop", "my laptop"},
	    {"caf\xc3\xa9 \xe2\x98\x95", "caf\xc3\xa9 \xe2\x98\x95"},
	    {"a\x1b[2Jb", "a\\x1b[2Jb"},
	    {"\x9b"
	     "31m",
	     "\\x9b31m"},
	    {"\xc2\x9b"
	     "31m",
	     "\\xc2\\x9b31m"},
	    {"del\x7f", "del\\x7f"},
	    {"\xff"
	     "A\xfe",
	     "\\xffA\\xfe"},
	    {"\xc3", "\\xc3"},
	    {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
	    {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
	    {"a\"b\\c\n", "a\\\"b\\\\c\\x0a"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(ctl::terminal_text(c.in), c.out);
}

} // namespace
