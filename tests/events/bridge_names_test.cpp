// The bridges that the readable lines name, from dhcp_snp_table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge_names.h"

namespace {

// Checks a MAC-to-bridge lookup while the table file under it is written, removed and rewritten.
// With true as second argument the answer comes from the current table, with false from what an
// earlier lookup remembered. All steps share one lookup object, so their order matters: the false
// lookups have an answer only because a true one for the same MAC came first.
TEST(BridgeNamesTest, FromTheTableAndRememberedForDeletedBindings)
{
	char tmpl[] = "/tmp/dsnp-bridges-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::filesystem::path dir = tmpl;
	auto table = [&](const std::string &rows) {
		std::ofstream(dir / "dhcp_snp_table") << "mac                 ip                  "
		                                         "bridge_name     renew_time     host_name"
		                                         "                     uid                 "
		                                         " vender_id                     status\n"
		                                      << rows;
	};
	// The row spells the MAC in upper case and the lookups in lower case, so the match must ignore
	// case.
	table(
	    "02:C0:00:00:00:10   0.0.0.0             br-lan_1        900            laptop"
	    "                        NULL                 NULL                          dynamic\n");
	events::BridgeNames bridges(dir);
	EXPECT_EQ(bridges("02:c0:00:00:00:10", true), "br-lan_1");
	EXPECT_EQ(bridges("02:c1:00:00:00:11", true), "");
	// Gone from the table: a deleted binding keeps the bridge it had, and
	// the table is not read for it.
	std::filesystem::remove(dir / "dhcp_snp_table");
	EXPECT_EQ(bridges("02:c0:00:00:00:10", false), "br-lan_1");
	table(
	    "02:c0:00:00:00:10   0.0.0.0             br-lan_2        900            laptop"
	    "                        NULL                 NULL                          dynamic\n");
	// The table now says br-lan_2, but only the lookup with true takes it up.
	EXPECT_EQ(bridges("02:c0:00:00:00:10", false), "br-lan_1");
	EXPECT_EQ(bridges("02:c0:00:00:00:10", true), "br-lan_2");
	std::filesystem::remove_all(dir);
}

} // namespace
