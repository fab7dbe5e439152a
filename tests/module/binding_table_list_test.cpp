// The dhcp_snp_table listing: its header, its fixed-width rows, the order of
// the rows and reads in small pieces.
#include <cstdio>
#include <string>
#include <vector>

#include "binding_keys.h"
#include "module_fixture.h"

namespace {

using binding_test::Key;
using binding_test::mac_of;

// Builds the expected listing from kHeader and Row and compares it, byte for byte, with what the
// proc file returns for bindings inserted through Key. Both are put together with col(), so the
// column widths in the header and in Row::text() have to change together. Rows are expected in
// walk order, by bucket and then newest first, so the tests choose the last MAC byte to fix each
// row's place.
constexpr const char *kTable = "dhcp_snp/dhcp_snp_table";

// text left-aligned in a column of at least width characters.
std::string col(const std::string &text, size_t width)
{
	// A text that fills or exceeds its column is neither cut nor followed by a space.
	return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

const std::string kHeader = col("mac", 20) + col("ip", 20) + col("bridge_name", 16) +
                            col("renew_time", 15) + col("host_name", 30) + col("uid", 21) +
                            col("vender_id", 30) + col("status", 20) + "\n";

// The defaults describe a dynamic binding inserted with nothing but a MAC, so a test names just
// the fields it sets.
struct Row {
	std::string mac;
	std::string ip = "0.0.0.0";
	std::string renew = "0";
	std::string host = "NULL";
	std::string uid = "NULL";
	std::string vendor = "NULL";
	std::string status = "dynamic";

	std::string text() const
	{
		// Unlike the header's, the status word is not padded: the newline follows it directly.
		return col(mac, 20) + col(ip, 20) + col("NULL", 16) + col(renew, 15) +
		       col(host, 30) + col(uid, 21) + col(vendor, 30) + status + "\n";
	}
};

class TableListing : public LoadedModule {
protected:
	static std::string read_table(size_t count = 65536)
	{
		// Starts at a nonzero value, so a read that never sets it fails the check below.
		ssize_t err = 1;
		std::string text = sim::proc_read_all(kTable, count, &err);
		EXPECT_EQ(err, 0);
		return text;
	}
};

TEST_F(TableListing, AnEmptyTableReadsAsAnEmptyFile)
{
	EXPECT_EQ(read_table(), "");
	ASSERT_EQ(Key(mac_of(1), DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
	dhcp_snp_anti_attack_del_all(DHCP_SNP_TYPE_ANY);
	// A table emptied again must read like one never filled, without even the header.
	EXPECT_EQ(read_table(), "");
}

TEST_F(TableListing, HeaderThenOneRowPerBinding)
{
	// Sets the base for the renew column: 3500 - 1000 = 2500 ticks, shown as 10, that is 250 ticks
	// a unit.
	sim::set_jiffies(1000);
	ASSERT_EQ(Key({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, DHCP_SNP_TYPE_DYNAMIC)
	              .ip({192, 168, 1, 10})
	              .expires(3500)
	              .host("pc-7")
	              .uid("01:00:1a:2b:3c:4d:5e")
	              .vendor("MSFT 5.0")
	              .insert(),
	          1);
	Row row{.mac = "00:1a:2b:3c:4d:5e",
	        .ip = "192.168.1.10",
	        .renew = "10",
	        .host = "pc-7",
	        .uid = "01:00:1a:2b:3c:4d:5e",
	        .vendor = "MSFT 5.0"};
	EXPECT_EQ(read_table(), kHeader + row.text());
}

// The remaining time is cut to whole units and never goes negative: at tick 1000 an expiry of 1249
// leaves 249 ticks and shows 0, 1250 leaves 250 and shows 1, and 900, already past, shows 0.
TEST_F(TableListing, StatusWordAndRemainingLease)
{
	sim::set_jiffies(1000);
	struct Case {
		u16 type;
		u32 expires;
		const char *renew;
		const char *status;
	} cases[] = {
	    {DHCP_SNP_TYPE_DYNAMIC, 3500, "10", "dynamic"},
	    {DHCP_SNP_TYPE_DYNAMIC, 1000, "0", "dynamic"}, // just expired
	    {DHCP_SNP_TYPE_DYNAMIC, 900, "0", "dynamic"},
	    {DHCP_SNP_TYPE_DYNAMIC, 1249, "0", "dynamic"},
	    {DHCP_SNP_TYPE_DYNAMIC, 1250, "1", "dynamic"},
	    {DHCP_SNP_TYPE_STATIC, 0, "0", "static"},
	    {7, 0, "0", "static"}, // any type but dynamic
	};
	std::string want = kHeader;
	// One binding per bucket, in bucket order, so the rows come as listed.
	unsigned bucket = 0;
	for (const Case &c : cases) {
		frames::Mac mac = mac_of(bucket++);
		ASSERT_EQ(Key(mac, c.type).expires(c.expires).insert(), 1);
		// Seventeen characters and the terminator.
		char mac_text[18];
		std::snprintf(mac_text, sizeof mac_text, "02:10:00:00:00:%02x", mac[5]);
		want += Row{.mac = mac_text, .renew = c.renew, .status = c.status}.text();
	}
	EXPECT_EQ(read_table(), want);
}

TEST_F(TableListing, ALongTextPushesTheFollowingColumns)
{
	const std::string host(40, 'h');
	ASSERT_EQ(Key(mac_of(1), DHCP_SNP_TYPE_STATIC).host(host.c_str()).uid("01:02").insert(), 1);
	std::string text = read_table();
	ASSERT_EQ(text.compare(0, kHeader.size(), kHeader), 0);
	std::string row = text.substr(kHeader.size());
	EXPECT_EQ(
	    row, (Row{.mac = "02:10:00:00:00:01", .host = host, .uid = "01:02", .status = "static"})
	             .text());
	// The 40-character host name fills its column past the usual 30, so uid starts right after it
	// at 71 + 40 = 111 instead of 101.
	EXPECT_EQ(row.find("01:02"), 20u + 20 + 16 + 15 + 40);
}

TEST_F(TableListing, RowsFollowTheBucketsAndEachBucketsList)
{
	// Buckets 9 and 3 only; bucket 3 lists 0x23 (newer) before 0x03.
	ASSERT_EQ(Key(mac_of(0x09), DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
	ASSERT_EQ(Key(mac_of(0x03), DHCP_SNP_TYPE_DYNAMIC).insert(), 1);
	ASSERT_EQ(Key(mac_of(0x23), DHCP_SNP_TYPE_STATIC).insert(), 1);
	// Bucket 3 comes before bucket 9 although the binding in 9 was inserted first.
	const std::string want =
	    kHeader + Row{.mac = "02:10:00:00:00:23", .status = "static"}.text() +
	    Row{.mac = "02:10:00:00:00:03"}.text() + Row{.mac = "02:10:00:00:00:09"}.text();
	EXPECT_EQ(read_table(), want);
}

TEST_F(TableListing, SmallReadsYieldTheSameTextAsOneLargeRead)
{
	// Buckets 0, 0, 5 and 15, so reads resume inside a bucket and across buckets.
	for (unsigned i : {0x00u, 0x10u, 0x05u, 0x0fu})
		ASSERT_EQ(Key(mac_of(i), DHCP_SNP_TYPE_DYNAMIC).host("host").insert(), 1);
	const std::string whole = read_table();
	// Each row is 152 characters of padded columns and 8 for "dynamic" and its newline, 160 in
	// all.
	ASSERT_EQ(whole.size(), kHeader.size() + 4 * (20 + 20 + 16 + 15 + 30 + 21 + 30 + 8));
	// The header is 172 characters and a newline, so reads of 172 stop just before its end and
	// reads of 173 exactly at it; 1 and 7 split the columns, and 500 takes in several rows.
	for (size_t count : {1u, 7u, 100u, 172u, 173u, 500u})
		EXPECT_EQ(read_table(count), whole) << "reads of " << count << " bytes";
}

} // namespace
