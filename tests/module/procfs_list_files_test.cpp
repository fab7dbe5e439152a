// The listing files: trusted servers, secure interfaces, static bindings and
// learned servers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inspect/dhcp_snp_server.h"
#include "module_fixture.h"
#include "procfs/dhcp_snp_list_files.h"
#include "procfs_test_helpers.h"
#include "sim/sim.h"
#include "trust/dhcp_snp_trust.h"

namespace {

using procfs_test::add_server;
using procfs_test::insert_binding;

// Fills the module's tables directly with known rows, reads each listing back through the
// simulated proc tree and compares the text character by character. The same row type feeds both
// port tables, while bindings and learned servers come from the shared helpers. Reads vary in
// buffer size, file position and injected failure, so both the line formats and the resuming of a
// listing are covered. The static listing works on temporary copies chained on static_ipmac_head,
// so tests that read it also check that this list is empty afterwards.
struct TrustRow {
	const char *name;
	int ifindex;
	const char *br;
	frames::Mac mac;
};

class ListFiles : public LoadedModule {
protected:
	// Make rows the trusted-server table, as a write of the trust file would.
	static void set_trust(const std::vector<TrustRow> &rows)
	{
		// The table is a count followed by its entries, so the allocation is one s32 plus a whole
		// entry for each row.
		auto *t = static_cast<dhcp_snp_trust_table *>(
		    kmalloc(sizeof(s32) + rows.size() * sizeof(dhcp_snp_trust_entry), GFP_KERNEL));
		// A fatal assertion in a void helper returns from the helper only; the calling test would
		// run on with the table it had before.
		ASSERT_NE(t, nullptr);
		// kmalloc does not clear memory. The zeroes also terminate the names below, because
		// strncpy copies at most IFNAMSIZ - 1 characters and adds no NUL when the source fills
		// them.
		std::memset(t, 0, sizeof(s32) + rows.size() * sizeof(dhcp_snp_trust_entry));
		for (size_t i = 0; i < rows.size(); i++) {
			std::strncpy(t->entries[i].name, rows[i].name, IFNAMSIZ - 1);
			std::strncpy(t->entries[i].br_name, rows[i].br, IFNAMSIZ - 1);
			t->entries[i].ifindex = rows[i].ifindex;
			std::memcpy(t->entries[i].server_mac, rows[i].mac.data(), ETH_ALEN);
		}
		t->count = static_cast<s32>(rows.size());
		// What publishing returns is released here, whereas t now belongs to the module and must
		// not be freed by the test.
		kfree(dhcp_snp_trust_publish(t));
	}

	// Works as set_trust does, but for the secure-port table; the mac of each row is ignored, so
	// tests may leave it empty or pass the trust rows again.
	static void set_secure(const std::vector<TrustRow> &rows)
	{
		auto *t = static_cast<dhcp_snp_sercure_table *>(kmalloc(
		    sizeof(s32) + rows.size() * sizeof(dhcp_snp_sercure_entry), GFP_KERNEL));
		ASSERT_NE(t, nullptr);
		std::memset(t, 0, sizeof(s32) + rows.size() * sizeof(dhcp_snp_sercure_entry));
		for (size_t i = 0; i < rows.size(); i++) {
			std::strncpy(t->entries[i].name, rows[i].name, IFNAMSIZ - 1);
			std::strncpy(t->entries[i].br_name, rows[i].br, IFNAMSIZ - 1);
			t->entries[i].ifindex = rows[i].ifindex;
		}
		t->count = static_cast<s32>(rows.size());
		kfree(dhcp_snp_sercure_publish(t));
	}

	// Returns the whole text of one listing, gathered by reads of count bytes. An error is
	// recorded as a non-fatal failure, so the caller still gets whatever text arrived.
	static std::string read_all(const std::string &file, size_t count = 65536)
	{
		ssize_t err = 0;
		std::string s = sim::proc_read_all("dhcp_snp/" + file, count, &err);
		EXPECT_EQ(err, 0);
		return s;
	}
};

const char *const kListFiles[] = {"dhcp_snp_trust_intf", "dhcp_snp_sercure_intf",
                                  "dhcp_snp_static_ipmac", "dhcp_snp_server"};

TEST_F(ListFiles, EmptyListsReadAsEmptyFiles)
{
	// A dynamic binding is in the table, so the empty static listing shows that bindings are
	// filtered by type and not merely that there are none.
	ASSERT_TRUE(insert_binding("02:00:00:00:00:01", "10.0.0.1", DHCP_SNP_TYPE_DYNAMIC));
	for (const char *file : kListFiles) {
		SCOPED_TRACE(file);
		EXPECT_EQ(read_all(file), "");
	}
}

TEST_F(ListFiles, LineFormats)
{
	// The second row has an index of -1 and no bridge: the index must print signed and the empty
	// name must leave its field in place, as "br:" followed by a tab.
	set_trust({{"eth0.2", 7, "br-lan_1", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
	           {"ra0", -1, "", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}}});
	set_secure({{"eth0.3", 8, "br-lan_2", {}}, {"ra1", 12, "br-lan_10", {}}});
	ASSERT_TRUE(insert_binding("00:aa:bb:cc:dd:ee", "192.168.1.20", DHCP_SNP_TYPE_STATIC));
	ASSERT_TRUE(insert_binding("02:00:00:00:00:01", "10.0.0.1", DHCP_SNP_TYPE_DYNAMIC));
	// The servers are added in the order 55, 66 and expected in the order 66, 55, as the latest
	// one is listed first. The empty mask still keeps its separators, giving ", , " in the line.
	add_server({{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {192, 168, 1, 1}, "", "2"});
	add_server({{0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, {10, 0, 0, 1}, "255.255.255.0", "1"});

	struct Case {
		const char *file;
		std::string want;
	};
	const Case cases[] = {
	    {"dhcp_snp_trust_intf", "eth0.2\tidx:7\tbr:br-lan_1\t00:11:22:33:44:55\n"
	                            "ra0\tidx:-1\tbr:\taa:bb:cc:dd:ee:ff\n"},
	    {"dhcp_snp_sercure_intf", "dev:eth0.3, idx:8, br_name:br-lan_2\n"
	                              "dev:ra1, idx:12, br_name:br-lan_10\n"},
	    {"dhcp_snp_static_ipmac", "00:aa:bb:cc:dd:ee     192.168.1.20\n"},
	    {"dhcp_snp_server", "00:11:22:33:44:66, 10.0.0.1, 255.255.255.0, 1\n"
	                        "00:11:22:33:44:55, 192.168.1.1, , 2\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		EXPECT_EQ(read_all(c.file), c.want);
	}
	// Reading the static listing above made copies of the bindings; a list that is not empty here
	// would mean the read left some behind.
	EXPECT_TRUE(list_empty(&static_ipmac_head));
}

// A row is formatted into 50 bytes: a longer one loses its tail, newline too.
TEST_F(ListFiles, LongRowIsCutAt49Characters)
{
	// The first row would take 59 characters: 15 for the name, 26 up to the tab after the bridge,
	// 17 for the MAC and the newline. Cut at 49 it ends after "01:02:03", and the second row
	// follows on the same line.
	set_trust({{"abcdefghijklmno", 7, "br-abcdefghijkl", {1, 2, 3, 4, 5, 6}},
	           {"eth1", 2, "br-lan_1", {1, 2, 3, 4, 5, 7}}});
	const std::string first = "abcdefghijklmno\tidx:7\tbr:br-abcdefghijkl\t01:02:03:04:05:06\n";
	EXPECT_EQ(read_all("dhcp_snp_trust_intf"),
	          first.substr(0, 49) + "eth1\tidx:2\tbr:br-lan_1\t01:02:03:04:05:07\n");
}

// More rows than one fill of the 4096-byte buffer holds (81) come out whole.
TEST_F(ListFiles, ManyRowsSpanSeveralFills)
{
	std::vector<TrustRow> trust;
	// The rows keep only pointers into these strings. All names are therefore added before the
	// first c_str() is taken, since a growing vector would move the strings and leave the pointers
	// dangling.
	std::vector<std::string> names;
	for (int i = 0; i < 200; i++)
		names.push_back("eth" + std::to_string(i));
	std::string want_trust, want_secure;
	for (int i = 0; i < 200; i++) {
		// The index doubles as the last MAC byte, which works because 199 still fits in a u8. The
		// trust text comes to 8780 characters, more than two buffers of 4096.
		trust.push_back(
		    {names[i].c_str(), i, "br-lan_1", {0, 0, 0, 0, 0, static_cast<u8>(i)}});
		char mac[18];
		std::snprintf(mac, sizeof mac, "00:00:00:00:00:%02x", i);
		want_trust +=
		    names[i] + "\tidx:" + std::to_string(i) + "\tbr:br-lan_1\t" + mac + "\n";
		want_secure +=
		    "dev:" + names[i] + ", idx:" + std::to_string(i) + ", br_name:br-lan_1\n";
	}
	set_trust(trust);
	set_secure(trust);
	EXPECT_EQ(read_all("dhcp_snp_trust_intf"), want_trust);
	EXPECT_EQ(read_all("dhcp_snp_sercure_intf"), want_secure);

	std::vector<std::string> want_lines;
	// Inserting directly gets past the limit of 40 pairs that a write of the static file has, so
	// this listing too needs several fills.
	for (int i = 0; i < 200; i++) {
		char mac[18], ip[16];
		std::snprintf(mac, sizeof mac, "06:00:00:00:%02x:%02x", i / 256, i % 256);
		std::snprintf(ip, sizeof ip, "10.1.%d.%d", i / 100, i % 100);
		ASSERT_TRUE(insert_binding(mac, ip, DHCP_SNP_TYPE_STATIC));
		want_lines.push_back(std::string(mac) + "     " + ip + "\n");
	}
	std::string text = read_all("dhcp_snp_static_ipmac");
	std::vector<std::string> lines;
	// Splits the text into lines that keep their newline; a last line without one fails the
	// assertion instead of being taken as complete.
	for (size_t pos = 0; pos < text.size();) {
		size_t nl = text.find('\n', pos);
		ASSERT_NE(nl, std::string::npos);
		lines.push_back(text.substr(pos, nl - pos + 1));
		pos = nl + 1;
	}
	// Both sides are sorted, so the test asks for each binding exactly once but does not depend on
	// the order in which the table yields them.
	std::sort(lines.begin(), lines.end());
	std::sort(want_lines.begin(), want_lines.end());
	EXPECT_EQ(lines, want_lines);
	EXPECT_TRUE(list_empty(&static_ipmac_head));
}

// A buffer smaller than the text gets the part at the file position, and
// the next read goes on from there: small reads add up to the whole text.
TEST_F(ListFiles, SmallBuffersGetTheTextPieceByPiece)
{
	set_trust({{"eth0.2", 7, "br-lan_1", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}});
	set_secure({{"eth0.3", 8, "br-lan_2", {}}});
	ASSERT_TRUE(insert_binding("00:aa:bb:cc:dd:ee", "192.168.1.20", DHCP_SNP_TYPE_STATIC));
	add_server({{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {192, 168, 1, 1}, "255.255.255.0", "2"});

	const size_t counts[] = {1, 10, 65536};
	for (const char *file : kListFiles) {
		const std::string whole = read_all(file);
		// More than 10 characters ensure that the reads of 10 bytes need at least two rounds for
		// each file.
		ASSERT_GT(whole.size(), 10u) << file;
		for (size_t count : counts) {
			SCOPED_TRACE(std::string(file) + " with " + std::to_string(count));
			// Each buffer size gets its own open file, so its position starts at 0 again.
			sim::ProcFile f;
			ASSERT_EQ(f.open(std::string("dhcp_snp/") + file), 0);
			std::string out;
			// substr clips at the end of the text, so the last read is expected to be short: the
			// static line of 35 characters comes as 10, 10, 10 and 5. With 65536 the loop runs
			// once.
			for (size_t at = 0; at < whole.size(); at += count) {
				const std::string want = whole.substr(at, count);
				ASSERT_EQ(f.read(count, out), static_cast<ssize_t>(want.size()));
				EXPECT_EQ(out, want);
			}
			EXPECT_EQ(f.read(count, out), 0);
			EXPECT_EQ(out, "");
		}
	}
	EXPECT_TRUE(list_empty(&static_ipmac_head));
}

// A read goes on at the file position: after the whole text it is the end;
// once rows were added, it gives what now lies beyond the position; going
// back to the start lists everything.
TEST_F(ListFiles, ReadsGoOnFromTheFilePosition)
{
	ASSERT_TRUE(insert_binding("00:aa:bb:cc:dd:ee", "192.168.1.20", DHCP_SNP_TYPE_STATIC));
	sim::ProcFile f;
	ASSERT_EQ(f.open("dhcp_snp/dhcp_snp_static_ipmac"), 0);
	std::string out;
	// One line is a MAC of 17 characters, 5 spaces, an address of 12 and the newline, 35 in all.
	EXPECT_EQ(f.read(65536, out), 35);
	EXPECT_EQ(f.read(65536, out), 0);
	// The listing is now 70 characters long and the position stands at 35, so the next read gets
	// the second half, whichever binding that is.
	ASSERT_TRUE(insert_binding("00:aa:bb:cc:dd:ef", "192.168.1.21", DHCP_SNP_TYPE_STATIC));
	std::string rest;
	EXPECT_EQ(f.read(65536, rest), 35);
	EXPECT_EQ(f.read(65536, out), 0);
	EXPECT_TRUE(list_empty(&static_ipmac_head));
	EXPECT_EQ(f.seek(0, SEEK_SET), 0);
	EXPECT_EQ(f.read(65536, out), 70);
	// Compared with the full listing instead of a fixed line, because the new binding need not be
	// listed last.
	EXPECT_EQ(out.substr(35), rest);
}

// Failures of a read leave no copy behind and nothing written.
TEST_F(ListFiles, FailedReads)
{
	set_trust({{"eth0.2", 7, "br-lan_1", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}});
	set_secure({{"eth0.3", 8, "br-lan_2", {}}});
	ASSERT_TRUE(insert_binding("00:aa:bb:cc:dd:ee", "192.168.1.20", DHCP_SNP_TYPE_STATIC));
	ASSERT_TRUE(insert_binding("00:aa:bb:cc:dd:ef", "192.168.1.21", DHCP_SNP_TYPE_STATIC));
	add_server({{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {192, 168, 1, 1}, "255.255.255.0", "2"});

	struct Case {
		const char *file;
		void (*arm)();
		ssize_t want;
		std::string want_text;
	};
	// The number given to fail_alloc picks the allocation that fails. With two static bindings,
	// allocations 1 and 2 are the copies and 3 is the text buffer. In the last row the 0 is not
	// compared; its text marks the case where a read succeeds with one line.
	const Case cases[] = {
	    {"dhcp_snp_trust_intf", [] { sim::fail_user(); }, -EFAULT, ""},
	    {"dhcp_snp_sercure_intf", [] { sim::fail_user(); }, -EFAULT, ""},
	    {"dhcp_snp_static_ipmac", [] { sim::fail_user(); }, -EFAULT, ""},
	    {"dhcp_snp_server", [] { sim::fail_user(); }, -EFAULT, ""},
	    {"dhcp_snp_trust_intf", [] { sim::fail_alloc(1); }, -ENOMEM, ""},
	    // The sequence file's buffer.
	    {"dhcp_snp_server", [] { sim::fail_alloc(1); }, -ENOMEM, ""},
	    {"dhcp_snp_sercure_intf", [] { sim::fail_alloc(1); }, -ENOMEM, ""},
	    // The copies come first, then the text buffer.
	    {"dhcp_snp_static_ipmac", [] { sim::fail_alloc(3); }, -ENOMEM, ""},
	    // A copy that cannot be made leaves its binding out.
	    {"dhcp_snp_static_ipmac", [] { sim::fail_alloc(1); }, 0, "one line"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		sim::ProcFile f;
		// Opened before the failure is armed, so that the read meets it and not the open.
		ASSERT_EQ(f.open(std::string("dhcp_snp/") + c.file), 0);
		c.arm();
		std::string out;
		ssize_t r = f.read(65536, out);
		sim::clear_failures();
		// Either binding may be the one left out, so only the length of a single line is checked.
		if (c.want_text == "one line") {
			EXPECT_EQ(r, 35);
			EXPECT_EQ(out.size(), 35u);
		} else {
			EXPECT_EQ(r, c.want);
			EXPECT_EQ(out, c.want_text);
		}
		EXPECT_TRUE(list_empty(&static_ipmac_head));
		f.close();
		EXPECT_EQ(read_all(c.file).empty(), false) << "the next read lists again";
	}
}

// Every learned server is listed, however long the text (256 servers are
// some 14,000 characters), and reads of any size add up to it.
TEST_F(ListFiles, ServerListHasEveryServer)
{
	std::string want;
	for (int i = 0; i < DHCP_SNP_SERVER_MAX; i++) {
		add_server(
		    {{0, 0x11, 0x22, 0x33, static_cast<u8>(i / 256), static_cast<u8>(i % 256)},
		     {192, 168, 100, static_cast<u8>(i)},
		     "255.255.255.128",
		     "100"});
	}
	// Counts down because the server added last is listed first. The fifth MAC byte is a fixed 00,
	// which matches i / 256 as long as there are at most 256 servers.
	for (int i = DHCP_SNP_SERVER_MAX - 1; i >= 0; i--) {
		char line[80];
		std::snprintf(line, sizeof line,
		              "00:11:22:33:00:%02x, 192.168.100.%d, 255.255.255.128, 100\n", i, i);
		want += line;
	}
	// Sizes of 100 and 1 end reads in the middle of lines, so resuming must work from any
	// character and not just from a row boundary.
	for (size_t count : {65536u, 4096u, 100u, 1u}) {
		SCOPED_TRACE(count);
		EXPECT_EQ(read_all("dhcp_snp_server", count), want);
	}
}

} // namespace
