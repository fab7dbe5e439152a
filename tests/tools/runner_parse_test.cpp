// The scenario runner's script syntax, pcap reading and output forms.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "inspect/dhcp_snp_server.h"
#include "netlink/dhcp_snp_netlink.h"
#include "output_format.h"
#include "pcap_reader.h"
#include "script.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Tokens = std::vector<std::string>;

// An expected empty list means a line without words, which differs from a list with one empty
// word: blanks give the first, a pair of quotes the second.
TEST(TokenizeTest, SplitsQuotesAndEscapes)
{
	using namespace std::string_literals;
	// The words are std::string and not C strings because one expected word holds a NUL byte,
	// which would end a C string early.
	struct Case {
		std::string line;
		Tokens want;
	};
	// Quotes may open and close within a word without splitting it, so a"b c"d is the one word "ab
	// cd". A # starts a comment only as the first character after leading blanks: in "a#b #c" both
	// stay words. A backslash is an escape only inside quotes.
	const Case cases[] = {
	    {"dev ra0 ifindex=3 wireless", {"dev", "ra0", "ifindex=3", "wireless"}},
	    {"  a\t b  \r", {"a", "b"}},
	    {"", {}},
	    {"   ", {}},
	    {"# a comment", {}},
	    {"  # indented comment", {}},
	    {"a#b #c", {"a#b", "#c"}},
	    {"write f \"a b\\n\"", {"write", "f", "a b\n"}},
	    {"x \"\" y", {"x", "", "y"}},
	    {"\"\"", {""}},
	    {"hostname=\"my host\" z", {"hostname=my host", "z"}},
	    {"a\"b c\"d", {"ab cd"}},
	    {"\"\\t\\\\\\\"\\0\\x41\\xfF\"", {"\t\\\"\0A\xff"s}},
	    {"back\\slash", {"back\\slash"}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(runner::tokenize(c.line), c.want) << c.line;
}

TEST(TokenizeTest, RejectsBadQuotes)
{
	// In order: a quote left open, an unknown escape, \x with one digit, \x with a letter that is
	// no hex digit, and two lines that end in the middle of an escape.
	const char *const lines[] = {
	    "write f \"abc", "\"\\q\"", "\"\\x4\"", "\"\\xg0\"", "\"abc\\", "\"\\x",
	};
	for (const char *line : lines)
		EXPECT_THROW(runner::tokenize(line), runner::ScriptError) << line;
}

TEST(NumberTest, DecimalHexAndSign)
{
	// An empty optional stands for a refused text, so a refusal cannot be mistaken for the number
	// 0.
	struct Case {
		const char *text;
		std::optional<long long> want;
	};
	// The limit depends on the sign: 9223372036854775808 is refused, but with a minus it is the
	// lowest long long. That value is written as a subtraction because C++ has no negative
	// literals and the positive number does not fit the type.
	const Case cases[] = {
	    {"0", 0},
	    {"42", 42},
	    {"0x1f", 31},
	    {"0X1F", 31},
	    {"-12", -12},
	    {"-0x10", -16},
	    {"007", 7},
	    {"9223372036854775807", 9223372036854775807LL},
	    {"-9223372036854775808", -9223372036854775807LL - 1},
	    {"9223372036854775808", {}},
	    {"99999999999999999999", {}},
	    {"0x8000000000000000", {}},
	    {"", {}},
	    {"-", {}},
	    {"0x", {}},
	    {"12a", {}},
	    {"1f", {}},
	    {"+1", {}},
	    {"--1", {}},
	    {" 1", {}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(runner::parse_number(c.text), c.want) << c.text;
}

TEST(NumberTest, RangeIsCheckedWithTheTokenInTheMessage)
{
	// Both bounds belong to the range: this number equals its maximum, and the -5 below equals its
	// minimum.
	EXPECT_EQ(runner::number_arg("0xffffffff", 0, 0xffffffffLL, "t"), 0xffffffffLL);
	EXPECT_EQ(runner::number_arg("-5", -5, 5, "t"), -5);
	struct Case {
		const char *text;
		long long min, max;
	};
	// The first three miss a bound by one; 0x100000000 is 0xffffffff + 1. The last is no number at
	// all and must fail with the same message.
	const Case bad[] = {
	    {"0x100000000", 0, 0xffffffffLL}, {"-6", -5, 5}, {"6", -5, 5}, {"x", 0, 9}};
	for (const Case &c : bad) {
		// Caught by hand because the message is checked as well as the type. Without the failure
		// after the call, a number wrongly accepted would pass unnoticed.
		try {
			// The last argument is the text to quote in the error. It differs from the number's
			// own text here, so the check shows which of the two is printed.
			runner::number_arg(c.text, c.min, c.max, "key=v");
			ADD_FAILURE() << c.text << " accepted";
		} catch (const runner::ScriptError &e) {
			EXPECT_STREQ(e.what(), "bad argument key=v");
		}
	}
}

TEST(SplitArgTest, KeyValueAndFlags)
{
	struct Case {
		const char *token;
		const char *key;
		std::optional<std::string> value;
	};
	// The split is at the first equals sign, so "opt=1:a=b" keeps the second one in its value.
	// "pad=" has a value that is empty, while "wireless" has none.
	const Case cases[] = {
	    {"ifindex=3", "ifindex", "3"},
	    {"wireless", "wireless", {}},
	    {"pad=", "pad", ""},
	    {"opt=1:a=b", "opt", "1:a=b"},
	    {"=x", "", "x"},
	};
	for (const Case &c : cases) {
		const runner::Arg arg = runner::split_arg(c.token);
		EXPECT_EQ(arg.key, c.key) << c.token;
		// Presence is compared by itself first; the texts are read only when both sides have one.
		EXPECT_EQ(arg.value.has_value(), c.value.has_value()) << c.token;
		if (arg.value && c.value) {
			EXPECT_EQ(*arg.value, *c.value) << c.token;
		}
	}
}

// A pcap file in memory: header fields in the chosen byte order.
struct PcapBuilder {
	// Set this, the magic and the link before calling header(): bytes are written at once and are
	// not changed by a later assignment.
	bool big_endian = false;
	// The classic pcap magic with microsecond times; 0xa1b23c4d marks nanoseconds. A reader learns
	// the byte order from how these four bytes lie in the file.
	std::uint32_t magic = 0xa1b2c3d4;
	// Link type 1 is Ethernet.
	std::uint32_t link = 1;
	// The file so far. Each call appends, so header() comes first and the records follow in file
	// order.
	Bytes bytes;

	void put32(std::uint32_t v)
	{
		for (int i = 0; i < 4; i++) {
			// Big endian shifts by 24, 16, 8, 0 and little endian by 0, 8, 16, 24, so 0xa1b2c3d4
			// starts with a1 or with d4. The cast keeps the low byte of each shift.
			const int shift = big_endian ? 24 - 8 * i : 8 * i;
			bytes.push_back(static_cast<std::uint8_t>(v >> shift));
		}
	}
	void put16(std::uint16_t v)
	{
		if (big_endian) {
			bytes.push_back(static_cast<std::uint8_t>(v >> 8));
			bytes.push_back(static_cast<std::uint8_t>(v));
		} else {
			bytes.push_back(static_cast<std::uint8_t>(v));
			bytes.push_back(static_cast<std::uint8_t>(v >> 8));
		}
	}
	PcapBuilder &header()
	{
		// The file header takes 24 bytes: the magic, version 2.4 as two 16-bit fields, two zero
		// fields for zone and accuracy, the snapshot length and the link type.
		put32(magic);
		put16(2);
		put16(4);
		put32(0);
		put32(0);
		put32(65535);
		put32(link);
		return *this;
	}
	// caplen may claim more than data holds.
	PcapBuilder &record(const Bytes &data, std::optional<std::uint32_t> caplen = {})
	{
		// A record header takes 16 bytes: seconds, fraction, captured length and original length.
		// The times are arbitrary.
		put32(1);
		put32(2);
		// Only the captured length can be made false; the original length below is the size of the
		// data.
		put32(caplen.value_or(static_cast<std::uint32_t>(data.size())));
		put32(static_cast<std::uint32_t>(data.size()));
		bytes.insert(bytes.end(), data.begin(), data.end());
		return *this;
	}
};

TEST(PcapTest, ReadsBothByteOrdersAndResolutions)
{
	struct Case {
		bool big_endian;
		std::uint32_t magic;
		std::uint32_t link;
	};
	// The last link type has further bits set above the low 16, which still say 1, and must be
	// read as Ethernet.
	const Case cases[] = {
	    {false, 0xa1b2c3d4, 1}, {true, 0xa1b2c3d4, 1},           {false, 0xa1b23c4d, 1},
	    {true, 0xa1b23c4d, 1},  {false, 0xa1b2c3d4, 0x04000001},
	};
	const Bytes first = {1, 2, 3, 4, 5};
	const Bytes second = {0xaa};
	for (const Case &c : cases) {
		PcapBuilder p{c.big_endian, c.magic, c.link, {}};
		// The empty record in the middle must come back as an empty frame, neither dropped nor
		// taken for the end of the file.
		p.header().record(first).record({}).record(second);
		const runner::PcapFrames got = runner::parse_pcap(p.bytes);
		EXPECT_EQ(got.error, "") << c.magic << " " << c.big_endian;
		// An assertion, since the lines below index three frames and must not run with fewer.
		ASSERT_EQ(got.frames.size(), 3u);
		EXPECT_EQ(Bytes(got.frames[0].begin(), got.frames[0].end()), first);
		EXPECT_TRUE(got.frames[1].empty());
		EXPECT_EQ(Bytes(got.frames[2].begin(), got.frames[2].end()), second);
	}
	// A file with a header and no records is valid: no frames and no error.
	PcapBuilder empty;
	empty.header();
	const runner::PcapFrames none = runner::parse_pcap(empty.bytes);
	EXPECT_EQ(none.error, "");
	EXPECT_TRUE(none.frames.empty());
}

// Two of the files hold a good first record before the broken one. No frame may be returned even
// then, so a caller never gets part of a file.
TEST(PcapTest, RejectsMalformedFilesWithoutFrames)
{
	struct Case {
		const char *what;
		Bytes bytes;
		const char *error;
	};
	PcapBuilder ok;
	ok.header().record({1, 2, 3});
	PcapBuilder wrong_link;
	wrong_link.link = 101;
	wrong_link.header().record({1});
	PcapBuilder wrong_magic;
	wrong_magic.magic = 0x0a0d0d0a; // pcapng
	wrong_magic.header();
	PcapBuilder long_caplen;
	// The second record claims 4 bytes with only 3 left in the file.
	long_caplen.header().record({1, 2, 3}).record({1, 2, 3}, 4);
	PcapBuilder huge_caplen;
	// The data starts at offset 24 + 16 = 40. In 32 bits, 40 + 0xffffffff wraps to 39, which would
	// seem to lie within the file, so the length has to be compared without such a sum.
	huge_caplen.header().record({1, 2, 3}, 0xffffffff);
	Bytes short_record = ok.bytes;
	// One byte less than a record header. The 23 bytes of the short file header below are likewise
	// one less than its 24.
	short_record.insert(short_record.end(), 15, 0);

	const Case cases[] = {
	    {"empty", {}, "short file header"},
	    {"short header", Bytes(ok.bytes.begin(), ok.bytes.begin() + 23), "short file header"},
	    {"pcapng", wrong_magic.bytes, "not a pcap file"},
	    {"link type", wrong_link.bytes, "link type 101 is not Ethernet"},
	    {"short record header", short_record, "record 2 has a short header"},
	    {"caplen past the end", long_caplen.bytes, "record 2 is truncated"},
	    {"caplen overflowing", huge_caplen.bytes, "record 1 is truncated"},
	};
	for (const Case &c : cases) {
		const runner::PcapFrames got = runner::parse_pcap(c.bytes);
		EXPECT_EQ(got.error, c.error) << c.what;
		EXPECT_TRUE(got.frames.empty()) << c.what;
	}
}

// One message of the family carrying a record in one attribute.
template <class Record>
Bytes family_message(std::uint8_t cmd, std::uint16_t attr_type, const Record &rec)
{
	nlmsghdr nlh{};
	// The length counts every header and the record: 16 + 4 + 4 + 256 = 280 for a client.
	nlh.nlmsg_len = static_cast<u32>(NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN + sizeof rec);
	nlh.nlmsg_type = DHCP_SNP_GENL_ID;
	genlmsghdr genl{cmd, 1, 0};
	// An attribute's length includes its own 4-byte header, hence the 260 in the expected client
	// lines.
	nlattr nla{static_cast<u16>(NLA_HDRLEN + sizeof rec), attr_type};
	Bytes msg(nlh.nlmsg_len);
	std::memcpy(msg.data(), &nlh, sizeof nlh);
	// The offsets 16, 20 and 24 are the running sums of the three header lengths used above, so
	// the parts lie without gaps.
	std::memcpy(msg.data() + 16, &genl, sizeof genl);
	std::memcpy(msg.data() + 20, &nla, sizeof nla);
	std::memcpy(msg.data() + 24, &rec, sizeof rec);
	return msg;
}

dhcp_snp_client_msg sample_client()
{
	dhcp_snp_client_msg c{};
	std::strcpy(c.mac_str, "00:1a:2b:3c:4d:5e");
	std::strcpy(c.ip_str, "192.168.1.10");
	// "NULL" is kept as an ordinary text here: the runner's line prints host=NULL, where the JSON
	// form has null.
	std::strcpy(c.host_name, "NULL");
	std::strcpy(c.uid, "NULL");
	std::strcpy(c.vender_id, "NULL");
	std::strcpy(c.vlan, "1");
	c.renew_time = 900;
	c.param_list[0] = 1;
	c.param_list[1] = 3;
	c.param_list[2] = 6;
	return c;
}

dhcp_snp_server_rec sample_server()
{
	dhcp_snp_server_rec s{};
	std::strcpy(s.mac_str, "00:11:22:33:44:55");
	std::strcpy(s.server_ip_str, "192.168.1.1");
	std::strcpy(s.mask_str, "255.255.255.0");
	std::strcpy(s.vlan, "1");
	return s;
}

Bytes control_message(std::uint16_t type, int error, std::uint32_t seq)
{
	nlmsghdr nlh{};
	// 16 bytes of header, 4 of error code and 16 for the header copy that nlmsgerr carries, which
	// stays zero.
	nlh.nlmsg_len = 36;
	nlh.nlmsg_type = type;
	nlh.nlmsg_seq = seq;
	Bytes msg(36);
	std::memcpy(msg.data(), &nlh, sizeof nlh);
	std::memcpy(msg.data() + 16, &error, sizeof error);
	return msg;
}

TEST(NetlinkFormatTest, RecordsAcknowledgementsAndOtherShapes)
{
	const std::string client_line =
	    "msg len=280 type=27 flags=0 seq=0 pid=0 cmd=1 ver=1 attr=1/260 client "
	    "mac=00:1a:2b:3c:4d:5e ip=192.168.1.10 host=NULL uid=NULL renew=900 acked=0 vlan=1 "
	    "vendor=NULL params=1,3,6";

	dhcp_snp_client_msg wide = sample_client();
	// The line must then show exactly the field's 65 bytes. A formatter that looked for a
	// terminator would read on into the next field.
	std::memset(wide.host_name, 'h', sizeof wide.host_name); // no NUL in the field
	std::memset(wide.vlan, 0, sizeof wide.vlan);
	wide.acked = 1;
	wide.renew_time = 4000000000u;
	// Clears the sample's 1, 3 and 6, so that only the codes set below are left.
	std::memset(wide.param_list, 0, sizeof wide.param_list);
	wide.param_list[0] = 255;
	wide.param_list[2] = 12; // zero bytes are skipped wherever they are

	dhcp_snp_server_rec aged = sample_server();
	aged.age = 3;
	std::memset(aged.server_ip_str, 0, sizeof aged.server_ip_str);

	Bytes truncated = family_message(1, 1, sample_client());
	// The header still says 280, so the claimed length is larger than the 200 bytes present.
	truncated.resize(200);
	// Type 3 is neither of the two attribute types used for records, though the record itself is
	// complete.
	Bytes wrong_attr = family_message(6, 3, sample_server());
	Bytes done = control_message(NLMSG_DONE, 0, 0);
	// Cuts the message to its header and the 4-byte code. The length inside still says 36, so it
	// is written anew below; it is the first field and thus at offset 0.
	done.resize(20);
	const u32 done_len = 20;
	std::memcpy(done.data(), &done_len, sizeof done_len);
	// Netlink headers are in host order, so the bytes printed are the host's.
	const std::string done_bytes = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	                                   ? "1400000003000000000000000000000000000000"
	                                   : "0000001400030000000000000000000000000000";

	struct Case {
		const char *what;
		Bytes msg;
		std::string want;
	};
	// The command alone does not tell the record: a dump reply has command 6 for both kinds, with
	// attribute 1 for a client and 2 for a server. Attribute 1 under command 4 is a server again.
	const Case cases[] = {
	    {"client event", family_message(1, 1, sample_client()), client_line},
	    {"client dump reply", family_message(6, 1, wide),
	     "msg len=280 type=27 flags=0 seq=0 pid=0 cmd=6 ver=1 attr=1/260 client "
	     "mac=00:1a:2b:3c:4d:5e ip=192.168.1.10 host=" +
	         std::string(65, 'h') +
	         " uid=NULL renew=4000000000 acked=1 vlan= vendor=NULL params=255,12"},
	    {"server event", family_message(4, 1, sample_server()),
	     "msg len=104 type=27 flags=0 seq=0 pid=0 cmd=4 ver=1 attr=1/84 server "
	     "mac=00:11:22:33:44:55 ip=192.168.1.1 mask=255.255.255.0 vlan=1 age=0"},
	    {"server dump reply", family_message(6, 2, aged),
	     "msg len=104 type=27 flags=0 seq=0 pid=0 cmd=6 ver=1 attr=2/84 server "
	     "mac=00:11:22:33:44:55 ip= mask=255.255.255.0 vlan=1 age=3"},
	    {"ack", control_message(NLMSG_ERROR, 0, 7), "ack error=0 seq=7"},
	    {"error", control_message(NLMSG_ERROR, -95, 7), "error error=-95 seq=7"},
	    {"done", done, "msg len=20 type=3 " + done_bytes},
	    {"short", Bytes{1, 2, 3}, "msg len=3 type=0 010203"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(runner::format_netlink_message(c.msg), c.want) << c.what;

	// Records that do not fit their message or attribute print as bytes.
	for (const Bytes *msg : {&truncated, &wrong_attr}) {
		const std::string line = runner::format_netlink_message(*msg);
		const std::string head =
		    msg == &truncated ? "msg len=280 type=27 " : "msg len=104 type=27 ";
		EXPECT_EQ(line.substr(0, head.size()), head);
		// Two hex digits for each byte present, not for the length claimed: the truncated message
		// gives 400 digits for its 200 bytes.
		EXPECT_EQ(line.size(), head.size() + 2 * msg->size());
	}
}

TEST(QuoteTest, EscapesWhatIsNotPrintable)
{
	using namespace std::string_literals;
	struct Case {
		std::string bytes;
		std::string want;
	};
	// Tab and line feed have short escapes, while a carriage return is written as \x0d. The tilde,
	// 0x7e, is the last character printed as it is, and 0x7f is the first above it to be escaped.
	const Case cases[] = {
	    {"", "\"\""},
	    {"1\n", "\"1\\n\""},
	    {"a b~", "\"a b~\""},
	    {"\t\\\"", "\"\\t\\\\\\\"\""},
	    {"\0\x1f\x7f\x80\xff"s, "\"\\x00\\x1f\\x7f\\x80\\xff\""},
	    {"\r", "\"\\x0d\""},
	};
	for (const Case &c : cases)
		EXPECT_EQ(runner::quote_bytes(c.bytes), c.want) << c.want;
}

} // namespace
