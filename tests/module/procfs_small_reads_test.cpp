// Every control file read one byte at a time gives what one whole read
// gives, with tables long enough that the listings span many fills and
// sequence-file buffers: 256 learned servers, 128 dynamic and 40 static
// bindings, 22 trusted-server and 10 secure-port entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/dhcp_snp_main.h"
#include "inspect/dhcp_snp_server.h"
#include "module_fixture.h"
#include "procfs/dhcp_snp_list_files.h"
#include "procfs/dhcp_snp_static_files.h"
#include "procfs_test_helpers.h"

namespace {

using procfs_test::add_server;
using procfs_test::insert_binding;

constexpr size_t kWhole = 1 << 20; // larger than any file's text

const char *const kTenFiles[] = {
    "dhcp_snp_enable",    "dhcp_snp_arp_check",  "dhcp_snp_ip_check",     "dhcp_snp_escap_time",
    "dhcp_snp_table",     "dhcp_snp_trust_intf", "dhcp_snp_sercure_intf", "dhcp_snp_static_ipmac",
    "dhcp_snp_del_ipmac", "dhcp_snp_server",
};

class SmallReads : public LoadedModule {
protected:
	// br-lan_1 with a wired port and ten wireless ones.
	void AddDevices() override
	{
		add_dev("br-lan_1", 1);
		add_port("eth1", 2, "br-lan_1");
		for (int i = 0; i < 10; i++)
			add_port("ra" + std::to_string(i), 10 + i, "br-lan_1", true);
	}

	static std::string path(const char *file) { return std::string("dhcp_snp/") + file; }

	// One open, reads of count bytes until 0 or an error; the bytes and the
	// last result.
	static std::string read_in_pieces(const char *file, size_t count, ssize_t &last)
	{
		sim::ProcFile f;
		std::string text, piece;
		last = f.open(path(file));
		while (last == 0 && (last = f.read(count, piece)) > 0) {
			EXPECT_LE(static_cast<size_t>(last), count);
			text += piece;
			if (text.size() > kWhole)
				break;
			last = 0;
		}
		return text;
	}

	static size_t lines(const std::string &text)
	{
		return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
	}
};

TEST_F(SmallReads, EveryFileReadByteByByteEqualsOneWholeRead)
{
	// Two switches off their defaults, and an escape time of two digits.
	ASSERT_EQ(sim::proc_write(path("dhcp_snp_arp_check"), "7\n"), 2);
	ASSERT_EQ(sim::proc_write(path("dhcp_snp_escap_time"), "40\n"), 3);
	std::string trust;
	// Each pair gives every one of the 11 ports an entry.
	for (int i = 0; i < 2; i++)
		trust += "br-lan_1 00:11:22:33:44:" + std::to_string(10 + i) + " ";
	ASSERT_EQ(sim::proc_write(path("dhcp_snp_trust_intf"), trust + "\n"),
	          static_cast<ssize_t>(trust.size() + 1));
	ASSERT_EQ(sim::proc_write(path("dhcp_snp_sercure_intf"), "br-lan_1\n"), 9);
	std::string statics;
	for (int i = 0; i < DHCP_SNP_STATIC_MAX; i++) {
		char pair[40];
		std::snprintf(pair, sizeof pair, "00:5e:00:00:01:%02x 10.9.0.%d ", i, i + 1);
		statics += pair;
	}
	ASSERT_EQ(sim::proc_write(path("dhcp_snp_static_ipmac"), statics + "\n"),
	          static_cast<ssize_t>(statics.size() + 1));
	for (int i = 0; i < DHCP_SNP_MAX_DYN; i++) {
		char mac[18], ip[16];
		std::snprintf(mac, sizeof mac, "02:c0:00:00:%02x:%02x", i / 256, i % 256);
		std::snprintf(ip, sizeof ip, "192.168.1.%d", i + 2);
		ASSERT_TRUE(insert_binding(mac, ip, DHCP_SNP_TYPE_DYNAMIC, "ra0"));
	}
	for (int i = 0; i < DHCP_SNP_SERVER_MAX; i++)
		add_server({{0, 0x11, 0x22, 0x33, 0x44, static_cast<u8>(i)},
		            {10, 1, static_cast<u8>(i / 100), static_cast<u8>(i % 100)},
		            "255.255.255.0",
		            std::to_string(i % 4 + 1).c_str()});

	struct Expect {
		const char *file;
		size_t lines; // of the whole text
	};
	const Expect expect[] = {
	    {"dhcp_snp_enable", 1},
	    {"dhcp_snp_arp_check", 1},
	    {"dhcp_snp_ip_check", 1},
	    {"dhcp_snp_escap_time", 1},
	    {"dhcp_snp_table", 1 + DHCP_SNP_MAX_DYN + DHCP_SNP_STATIC_MAX},
	    {"dhcp_snp_trust_intf", 22},
	    {"dhcp_snp_sercure_intf", 10},
	    {"dhcp_snp_static_ipmac", DHCP_SNP_STATIC_MAX},
	    {"dhcp_snp_del_ipmac", 0},
	    {"dhcp_snp_server", DHCP_SNP_SERVER_MAX},
	};
	ASSERT_EQ(std::size(expect), std::size(kTenFiles));
	for (const Expect &e : expect) {
		SCOPED_TRACE(e.file);
		ssize_t whole_err = 0, bytes_err = 0;
		const std::string whole = sim::proc_read_all(path(e.file), kWhole, &whole_err);
		const std::string bytes = read_in_pieces(e.file, 1, bytes_err);
		EXPECT_EQ(lines(whole), e.lines);
		EXPECT_EQ(bytes_err, whole_err);
		EXPECT_EQ(bytes.size(), whole.size());
		EXPECT_EQ(bytes, whole);
	}
	EXPECT_TRUE(list_empty(&static_ipmac_head));
}

} // namespace
