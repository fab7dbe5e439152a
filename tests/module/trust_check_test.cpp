// The trust checks on the packet path, the escape-time bypass, the refresh of
// entries from the interface registry, and the creation and release of the
// two tables.
#include <cstring>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "trust/dhcp_snp_trust.h"

namespace {

using Mac = std::array<u8, ETH_ALEN>;
// kB differs from kA in the last byte only and kC in the first only, so a comparison that skips
// either end of the address gives a wrong verdict.
const Mac kA = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const Mac kB = {0x00, 0x11, 0x22, 0x33, 0x44, 0x56};
const Mac kC = {0x66, 0x11, 0x22, 0x33, 0x44, 0x55};

// One row for either table. An ifindex of -1 with an empty br_name stands for a port that was not
// found.
struct TrustRow {
	const char *name;
	const char *br_name;
	s32 ifindex;
	// Used by set_trust only; set_secure ignores it, so rows for the secure table may leave it
	// empty.
	Mac mac;
};

// Publish a trusted-server table and a secure table made here; the module
// frees them when they are replaced or at unload.
void set_trust(const std::vector<TrustRow> &rows)
{
	// The count and the rows share one zeroed block, so its size is the s32 plus the rows.
	auto *t = static_cast<dhcp_snp_trust_table *>(
	    kzalloc(sizeof(s32) + rows.size() * sizeof(dhcp_snp_trust_entry), GFP_KERNEL));
	for (size_t i = 0; i < rows.size(); i++) {
		std::strcpy(t->entries[i].name, rows[i].name);
		std::strcpy(t->entries[i].br_name, rows[i].br_name);
		t->entries[i].ifindex = rows[i].ifindex;
		std::memcpy(t->entries[i].server_mac, rows[i].mac.data(), ETH_ALEN);
	}
	// The table is filled and counted before it is published, because readers may use it from then
	// on.
	t->count = static_cast<s32>(rows.size());
	// Publishing hands back the table that was replaced, and freeing that one falls to the caller.
	// The new one now belongs to the module.
	kfree(dhcp_snp_trust_publish(t));
}

void set_secure(const std::vector<TrustRow> &rows)
{
	auto *s = static_cast<dhcp_snp_sercure_table *>(
	    kzalloc(sizeof(s32) + rows.size() * sizeof(dhcp_snp_sercure_entry), GFP_KERNEL));
	for (size_t i = 0; i < rows.size(); i++) {
		std::strcpy(s->entries[i].name, rows[i].name);
		std::strcpy(s->entries[i].br_name, rows[i].br_name);
		s->entries[i].ifindex = rows[i].ifindex;
	}
	s->count = static_cast<s32>(rows.size());
	// Same ownership as in set_trust: the old table is freed here, the new one is the module's.
	kfree(dhcp_snp_sercure_publish(s));
}

class TrustCheck : public LoadedModule {
protected:
	// Filtering begins at the current tick. A tick equal to the begin time is already outside the
	// escape time, so both checks apply at once.
	static void end_escape() { dhcp_snp_filter_begin_time = jiffies; }
};

// A port with entries accepts only the MACs listed for that port: kA is refused on 7 although 5
// and 6 trust it. A port without entries accepts any server, and a missing MAC is accepted even on
// port 5.
TEST_F(TrustCheck, MatchTrustServer)
{
	// One MAC for two ports, two MACs on a third.
	set_trust({{"eth1", "br-lan_1", 5, kA},
	           {"eth2", "br-lan_1", 6, kA},
	           {"eth3", "br-lan_2", 7, kB},
	           {"eth3", "br-lan_2", 7, kC}});
	// During the escape time each lookup would answer 1, and the expected refusals could not be
	// seen.
	end_escape();
	struct Case {
		int ifindex;
		const Mac *mac; // null: no MAC given
		int expected;
	} cases[] = {
	    {5, &kA, 1},     {6, &kA, 1}, {5, &kB, 0}, {6, &kC, 0}, // one server for two ports
	    {7, &kB, 1},     {7, &kC, 1}, {7, &kA, 0},              // two servers on one port
	    {8, &kB, 1},     {0, &kB, 1},                           // a port without entries
	    {5, nullptr, 1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(dhcp_snp_match_trust_server(c.ifindex, c.mac ? c.mac->data() : nullptr),
		          c.expected)
		    << "ifindex " << c.ifindex;
}

// The two results differ in meaning: 1 from the server check lets the server pass, while 0 from
// the interface check says the port is not secured. Both amount to no restriction.
TEST_F(TrustCheck, EmptyTablesApplyNoPolicy)
{
	end_escape();
	for (int ifindex : {1, 5, 99}) {
		EXPECT_EQ(dhcp_snp_match_trust_server(ifindex, kA.data()), 1);
		EXPECT_EQ(dhcp_snp_sercure_intf_find_intf(ifindex), 0);
	}
}

// Only an ifindex present in the table is secure; 0 and -1 are ordinary misses.
TEST_F(TrustCheck, SecureInterface)
{
	set_secure({{"ra0", "br-lan_1", 5, {}}, {"ra1", "br-lan_2", 9, {}}});
	end_escape();
	struct Case {
		int ifindex;
		int expected;
	} cases[] = {{5, 1}, {9, 1}, {6, 0}, {0, 0}, {-1, 0}};
	for (const auto &c : cases)
		EXPECT_EQ(dhcp_snp_sercure_intf_find_intf(c.ifindex), c.expected) << c.ifindex;
}

// The packet path's port facts answer as the table does, for an ifindex in
// their range and beyond it, after a publish and after a device event moved
// an entry to another ifindex.
TEST_F(TrustCheck, PortFactsAnswerAsTheSecureTable)
{
	end_escape();
	// The values lie on both sides of the step from 63 to 64, where the cases place the end of the
	// range, and include negative ones.
	const std::vector<int> probes = {-2, -1, 0, 1, 5, 9, 62, 63, 64, 65, 200, 1000};
	// Compares two lookups with each other, so it would miss an error they share; the fixed
	// expectations further down cover that.
	auto expect_same = [&](const char *when) {
		for (int ifindex : probes)
			EXPECT_EQ(dhcp_snp_sercure_port(ifindex),
			          dhcp_snp_sercure_intf_find_intf(ifindex))
			    << when << ", ifindex " << ifindex;
	};
	struct Case {
		const char *name;
		std::vector<TrustRow> rows;
	} cases[] = {
	    {"empty", {}},
	    {"in range", {{"ra0", "br-lan_1", 5, {}}, {"ra1", "br-lan_1", 63, {}}}},
	    {"beyond the range", {{"ra0", "br-lan_1", 64, {}}, {"ra1", "br-lan_1", 200, {}}}},
	    {"both, and a port not found",
	     {{"ra0", "br-lan_1", 9, {}}, {"ra1", "", -1, {}}, {"ra2", "br-lan_1", 1000, {}}}},
	};
	for (const auto &c : cases) {
		set_secure(c.rows);
		expect_same(c.name);
	}
	// ra0 moves from 9 to 65, then to 1; ra1 is found at 2.
	char br[IFNAMSIZ] = "br-lan_1";
	// Works on the table of the last case, where ra0 is at 9 and ra1 at -1. The move takes ra0 out
	// of the range, the next one back into it.
	dhcp_snp_update_intf("ra0", 65, br);
	expect_same("ra0 at 65");
	dhcp_snp_update_intf("ra0", 1, br);
	dhcp_snp_update_intf("ra1", 2, br);
	expect_same("ra0 at 1, ra1 at 2");
	// No entry has index 9 any more, so the fact recorded for ra0's first place must be gone.
	EXPECT_EQ(dhcp_snp_sercure_port(9), 0);
	EXPECT_EQ(dhcp_snp_sercure_port(2), 1);
	set_secure({});
	expect_same("emptied");
}

// The bypass makes the server check answer 1 and the interface check 0. The port is listed in both
// tables and asked about with an untrusted MAC, so outside the escape time both answers flip.
TEST_F(TrustCheck, EscapeTimeBypassesBothChecksAlsoAcrossTheWrap)
{
	set_trust({{"eth1", "br-lan_1", 5, kA}});
	set_secure({{"eth1", "br-lan_1", 5, {}}});
	// The length of the escape time in ticks; the first tick after it, start + escape, is already
	// filtered.
	const u32 escape = DHCP_SNP_DEFAULT_ESCAP_MINUTES * DHCP_SNP_TICKS_PER_MINUTE;
	struct Case {
		u32 start; // tick at which the escape time began
		u32 now;
		bool escaping;
	} cases[] = {
	    {0, 0, true},
	    {0, escape - 1, true},
	    {0, escape, false},
	    {0xffffffffu - 1000, 0xffffffffu - 1000, true}, // begin time lies after the wrap
	    {0xffffffffu - 1000, 0xffffffffu, true},
	    {0xffffffffu - 1000, 5, true},
	    {0xffffffffu - 1000, 0xffffffffu - 1000 + escape - 1, true},
	    {0xffffffffu - 1000, 0xffffffffu - 1000 + escape, false},
	    {0xffffffffu - 1000, 0xffffffffu - 1000 + escape + 1, false},
	};
	for (const auto &c : cases) {
		dhcp_snp_escap_base_time = c.start;
		// The sum wraps at 32 bits. A start of 0xffffffff - 1000 puts the begin time at escape -
		// 1001, numerically below the start. At tick 5 only 1006 ticks have passed, so the bypass
		// still holds, which a plain comparison of now with the start would get wrong.
		dhcp_snp_filter_begin_time = c.start + escape;
		sim::set_jiffies(c.now);
		SCOPED_TRACE("start " + std::to_string(c.start) + " now " + std::to_string(c.now));
		EXPECT_EQ(dhcp_snp_match_trust_server(5, kB.data()), c.escaping ? 1 : 0);
		EXPECT_EQ(dhcp_snp_sercure_intf_find_intf(5), c.escaping ? 0 : 1);
	}
	// The tick counter goes back to 0 before the fixture's teardown runs.
	sim::set_jiffies(0);
}

// A refresh needs an index of at least 1, a name and a bridge name; otherwise both tables stay as
// they were. It replaces the bridge name and index of every row with that interface name and
// leaves the MAC and the count alone.
TEST_F(TrustCheck, UpdateIntf)
{
	const std::vector<TrustRow> rows = {
	    {"ra0", "br-old", 3, kA}, {"eth1", "br-lan_1", 4, kA}, {"ra0", "br-old", 3, kB}};
	char br_new[IFNAMSIZ] = "br-new";
	struct Case {
		const char *name;
		int ifindex;
		const char *br_name;
		// Whether the two ra0 rows should change; the eth1 row must not in any case.
		bool refreshes_ra0;
	} cases[] = {
	    {"ra0", 5, br_new, true},   {"ra0", 0, br_new, false}, // an index below 1
	    {"ra0", -1, br_new, false}, {nullptr, 5, br_new, false},
	    {"ra0", 5, nullptr, false}, {"ra", 5, br_new, false}, // names are compared whole
	    {"ra00", 5, br_new, false}, {"wl0", 5, br_new, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " " +
		             std::to_string(c.ifindex));
		// Both tables are published afresh for each case, since an earlier refresh would otherwise
		// still show in the rows.
		set_trust(rows);
		set_secure(rows);
		dhcp_snp_update_intf(c.name, c.ifindex, c.br_name);
		const char *want_br = c.refreshes_ra0 ? "br-new" : "br-old";
		const s32 want_idx = c.refreshes_ra0 ? 5 : 3;
		// Rows 0 and 2 carry the same interface name with different servers, so an update that
		// stops at the first match fails here.
		for (int i : {0, 2}) {
			EXPECT_STREQ(dhcp_snp_trust_tab->entries[i].br_name, want_br);
			EXPECT_EQ(dhcp_snp_trust_tab->entries[i].ifindex, want_idx);
			EXPECT_EQ(std::memcmp(dhcp_snp_trust_tab->entries[i].server_mac,
			                      rows[i].mac.data(), ETH_ALEN),
			          0);
			EXPECT_STREQ(dhcp_snp_sercure_tab->entries[i].br_name, want_br);
			EXPECT_EQ(dhcp_snp_sercure_tab->entries[i].ifindex, want_idx);
		}
		EXPECT_STREQ(dhcp_snp_trust_tab->entries[1].br_name, "br-lan_1");
		EXPECT_EQ(dhcp_snp_trust_tab->entries[1].ifindex, 4);
		EXPECT_STREQ(dhcp_snp_sercure_tab->entries[1].br_name, "br-lan_1");
		EXPECT_EQ(dhcp_snp_trust_tab->count, 3);
		EXPECT_EQ(dhcp_snp_sercure_tab->count, 3);
	}
}

// Clearing frees the two tables, one allocation each, and sets both pointers to null. The second
// call then finds nothing to free, which the unchanged count confirms.
TEST_F(TrustCheck, OverallClearTwiceFreesEachTableOnce)
{
	const long before = sim::live_allocations();
	dhcp_snp_overall_clear();
	EXPECT_EQ(dhcp_snp_trust_tab, nullptr);
	EXPECT_EQ(dhcp_snp_sercure_tab, nullptr);
	EXPECT_EQ(sim::live_allocations(), before - 2);
	dhcp_snp_overall_clear();
	EXPECT_EQ(sim::live_allocations(), before - 2);

	// Back to a loaded module's state for the unload.
	ASSERT_EQ(dhcp_snp_overall_init(), 0);
	// Initialising gives tables that exist and hold no rows, not null pointers.
	EXPECT_EQ(dhcp_snp_trust_tab->count, 0);
	EXPECT_EQ(dhcp_snp_sercure_tab->count, 0);
}

// With nth 1 the first table cannot be allocated; with nth 2 the first exists already and has to
// be freed again. Either way the result is -1 and both pointers are null.
TEST_F(TrustCheck, OverallInitThatCannotAllocateLeavesNothing)
{
	for (unsigned nth : {1u, 2u}) {
		SCOPED_TRACE(nth);
		// Removes the tables of the fixture or of the previous round, so that the count taken next
		// includes neither.
		dhcp_snp_overall_clear();
		const long before = sim::live_allocations();
		sim::fail_alloc(nth);
		EXPECT_EQ(dhcp_snp_overall_init(), -1);
		EXPECT_EQ(dhcp_snp_trust_tab, nullptr);
		EXPECT_EQ(dhcp_snp_sercure_tab, nullptr);
		EXPECT_EQ(sim::live_allocations(), before);
		// The armed failure is dropped before the tables are created again, which leaves the
		// module as the next round and the unload expect it.
		sim::clear_failures();
		ASSERT_EQ(dhcp_snp_overall_init(), 0);
	}
}

} // namespace
