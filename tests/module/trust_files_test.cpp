// Writes to dhcp_snp_trust_intf and dhcp_snp_sercure_intf: each builds a whole
// new table from every port of the bridges it names and publishes it, or fails
// with -ENOSPC when the fixed limit would cut ports off.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "procfs/dhcp_snp_switch_files.h"
#include "trust/dhcp_snp_trust.h"

namespace {

const char kTrustFile[] = "dhcp_snp/dhcp_snp_trust_intf";
const char kSecureFile[] = "dhcp_snp/dhcp_snp_sercure_intf";
const char kMacA[] = "00:11:22:33:44:55";
// Mixed case on purpose: a write takes it as it is, while mac_text prints the stored bytes in
// lower case, so the expected rows read aa:bb:0c:1d:2e:3f.
const char kMacB[] = "AA:bb:0C:1d:2E:3f";

// One trust entry copied out into plain values, so that a test can compare whole tables after the
// lock is released. The defaulted comparison covers every field, and the MAC is kept as text to
// make a mismatch readable.
struct TrustRow {
	std::string name;
	std::string br_name;
	s32 ifindex;
	std::string mac;
	bool operator==(const TrustRow &) const = default;
};

// GoogleTest finds this operator through the namespace of TrustRow and prints rows with it when a
// comparison fails.
std::ostream &operator<<(std::ostream &os, const TrustRow &r)
{
	return os << "{" << r.name << " " << r.br_name << " " << r.ifindex << " " << r.mac << "}";
}

struct SecureRow {
	std::string name;
	std::string br_name;
	s32 ifindex;
	bool operator==(const SecureRow &) const = default;
};

std::ostream &operator<<(std::ostream &os, const SecureRow &r)
{
	return os << "{" << r.name << " " << r.br_name << " " << r.ifindex << "}";
}

std::string mac_text(const u8 *mac)
{
	// Six pairs of hex digits, five colons and the terminating NUL: 12 + 5 + 1 = 18.
	char buf[18];
	std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
	              mac[3], mac[4], mac[5]);
	return buf;
}

// Copies the published table in its own order. The table pointer is read only while trust_lock is
// held, since a write puts another table in its place, and the strings are copies, so the rows
// stay valid after the unlock.
std::vector<TrustRow> trust_rows()
{
	std::vector<TrustRow> out;
	spin_lock_bh(&trust_lock);
	for (s32 i = 0; i < dhcp_snp_trust_tab->count; i++) {
		const dhcp_snp_trust_entry &e = dhcp_snp_trust_tab->entries[i];
		out.push_back({e.name, e.br_name, e.ifindex, mac_text(e.server_mac)});
	}
	spin_unlock_bh(&trust_lock);
	return out;
}

// The same for the other table, which has a lock of its own; the two snapshots are therefore taken
// separately and not at one common moment.
std::vector<SecureRow> secure_rows()
{
	std::vector<SecureRow> out;
	spin_lock_bh(&sercure_lock);
	for (s32 i = 0; i < dhcp_snp_sercure_tab->count; i++) {
		const dhcp_snp_sercure_entry &e = dhcp_snp_sercure_tab->entries[i];
		out.push_back({e.name, e.br_name, e.ifindex});
	}
	spin_unlock_bh(&sercure_lock);
	return out;
}

// br-lan_1: eth1 (11) and the wireless ra0 (12); br-lan_2: four wired ports
// eth2..eth5 (21..24); br-mix: eth6 wired, ra6 and ra7 wireless (31..33);
// br-wifi: twelve wireless ports (41..52); br-big: 33 wired ports (61..93);
// br-empty: no ports; br-lan_3: five wired ports e0..e4 (101..105); br-w: ten
// wireless ports w0..w9 (111..120).
class TrustFiles : public LoadedModule {
protected:
	// Bridges come first, with ifindex 1 to 8 in list order, because the ports below name the
	// bridge they belong to. The order of the ports matters too: the tables list the ports of a
	// bridge starting with the one added last, and the expected rows in the tests rely on that.
	void AddDevices() override
	{
		int idx = 1;
		for (const char *br : {"br-lan_1", "br-lan_2", "br-mix", "br-wifi", "br-big",
		                       "br-empty", "br-lan_3", "br-w"})
			add_dev(br, idx++);
		add_port("eth1", 11, "br-lan_1");
		add_port("ra0", 12, "br-lan_1", true);
		for (int i = 0; i < 4; i++)
			add_port("eth" + std::to_string(2 + i), 21 + i, "br-lan_2");
		add_port("eth6", 31, "br-mix");
		add_port("ra6", 32, "br-mix", true);
		add_port("ra7", 33, "br-mix", true);
		// Two wireless ports more than the ten entries the secure table can hold, so this bridge
		// alone overflows it.
		for (int i = 0; i < 12; i++)
			add_port("wl" + std::to_string(i), 41 + i, "br-wifi", true);
		// One port more than the 32 entries of the trust table, so a single pair is enough to go
		// over the limit.
		for (int i = 0; i < 33; i++)
			add_port("p" + std::to_string(i), 61 + i, "br-big");
		for (int i = 0; i < 5; i++)
			add_port("e" + std::to_string(i), 101 + i, "br-lan_3");
		// Exactly fills the secure table of ten; a write can then add a further bridge to test the
		// step from ten to eleven.
		for (int i = 0; i < 10; i++)
			add_port("w" + std::to_string(i), 111 + i, "br-w", true);
	}

	static std::string repeat(const std::string &s, int times)
	{
		std::string out;
		for (int i = 0; i < times; i++)
			out += s;
		return out;
	}
};

// What one pair for br-lan_1 gives: a row for each port with the same MAC, ra0 first because it
// was added after eth1. Wired and wireless ports both count here.
const std::vector<TrustRow> kLan1A = {{"ra0", "br-lan_1", 12, "00:11:22:33:44:55"},
                                      {"eth1", "br-lan_1", 11, "00:11:22:33:44:55"}};

// A write and its outcome. The value -1 can stand for the full length of the text because the
// errors expected in these cases are other codes.
struct TrustWrite {
	const char *what;
	std::string text;
	ssize_t result;                // -1: the write's count
	std::vector<TrustRow> entries; // the table afterwards
};

// Covers how the text is split into pairs of bridge and MAC, and what is published when the
// parsing stops early. Rows are compared in order, so a change in the order of ports shows up as
// well.
TEST_F(TrustFiles, TrustedServerWrites)
{
	const std::string pair_a = std::string("br-lan_1 ") + kMacA;
	// A syntax error returns -EINVAL yet still publishes the pairs read before it: the bad MAC
	// case ends with the rows of br-lan_1 and not with those of br-mix. An unknown name uses up
	// one token only, so in "br-none br-lan_1 MAC" the pair after it is still found. Naming a
	// bridge twice appends its ports again, giving 2 + 2 = 4 rows.
	const std::vector<TrustWrite> cases = {
	    {"two ports, two entries", pair_a + "\n", -1, kLan1A},
	    {"same bridge twice",
	     pair_a + " br-lan_1 " + kMacB + "\n",
	     -1,
	     {kLan1A[0],
	      kLan1A[1],
	      {"ra0", "br-lan_1", 12, "aa:bb:0c:1d:2e:3f"},
	      {"eth1", "br-lan_1", 11, "aa:bb:0c:1d:2e:3f"}}},
	    {"single newline empties", "\n", -1, {}},
	    {"bridge without MAC", "br-lan_1\n", -EINVAL, {}},
	    {"bad MAC keeps what came before", pair_a + " br-lan_2 00:11:22:33:44\n", -EINVAL,
	     kLan1A},
	    {"MAC with hyphens", "br-lan_1 00-11-22-33-44-55\n", -EINVAL, {}},
	    {"unknown bridge skipped", std::string("br-none ") + kMacA + "\n", -1, {}},
	    {"unknown token, then a pair", std::string("br-none ") + pair_a + "\n", -1, kLan1A},
	    {"bridge without ports", std::string("br-empty ") + kMacA + " " + pair_a + "\n", -1,
	     kLan1A},
	    // 25 characters of text, whatever the number of ports.
	    {"one pair covers all four ports",
	     std::string("br-lan_2 ") + kMacA + "\n",
	     -1,
	     {{"eth5", "br-lan_2", 24, "00:11:22:33:44:55"},
	      {"eth4", "br-lan_2", 23, "00:11:22:33:44:55"},
	      {"eth3", "br-lan_2", 22, "00:11:22:33:44:55"},
	      {"eth2", "br-lan_2", 21, "00:11:22:33:44:55"}}},
	    {"one pair covers all five ports",
	     std::string("br-lan_3 ") + kMacA + "\n",
	     -1,
	     {{"e4", "br-lan_3", 105, "00:11:22:33:44:55"},
	      {"e3", "br-lan_3", 104, "00:11:22:33:44:55"},
	      {"e2", "br-lan_3", 103, "00:11:22:33:44:55"},
	      {"e1", "br-lan_3", 102, "00:11:22:33:44:55"},
	      {"e0", "br-lan_3", 101, "00:11:22:33:44:55"}}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Each write replaces whatever the one before left.
		ASSERT_EQ(sim::proc_write(kTrustFile, "br-mix " + std::string(kMacB) + "\n"), 25);
		// The three ports of br-mix are a start state that no case expects as its result, so a
		// write that published nothing would be noticed.
		ASSERT_EQ(trust_rows().size(), 3u);
		const ssize_t expected =
		    c.result == -1 ? static_cast<ssize_t>(c.text.size()) : c.result;
		EXPECT_EQ(sim::proc_write(kTrustFile, c.text), expected);
		EXPECT_EQ(trust_rows(), c.entries);
	}
}

// The limit counts entries, not pairs or characters. Unlike a syntax error, going over it
// publishes nothing, not even the 32 entries that did fit.
TEST_F(TrustFiles, TrustedServerWritesBeyond32FailAndKeepTheTable)
{
	// The trailing space lets repeated copies join up into one valid line.
	const std::string pair_lan2 = std::string("br-lan_2 ") + kMacA + " ";
	const std::string eight_lan2 = repeat(pair_lan2, 8); // 32 entries
	struct Case {
		const char *what;
		std::string text;
		ssize_t result;   // -1: the write's count
		size_t entries;   // in the table afterwards; 3: the one before
		// Tells the two outcomes apart by the port order: eth6 closes the br-mix table written
		// beforehand, eth2 closes the rows of br-lan_2.
		const char *last; // name of the last entry
	} const cases[] = {
	    {"33 ports of one bridge", std::string("br-big ") + kMacA + "\n", -ENOSPC, 3, "eth6"},
	    {"exactly 32", eight_lan2 + "\n", -1, 32, "eth2"},
	    {"32, then one port more", eight_lan2 + "br-lan_1 " + kMacB + "\n", -ENOSPC, 3, "eth6"},
	    {"32, then a bridge without ports", eight_lan2 + "br-empty " + kMacB + "\n", -1, 32,
	     "eth2"},
	    {"32, then a name of no device", eight_lan2 + "br-none " + kMacB + "\n", -1, 32,
	     "eth2"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(sim::proc_write(kTrustFile, "br-mix " + std::string(kMacB) + "\n"), 25);
		// The address is kept as well as the contents, because a new table with equal rows would
		// pass a comparison of rows.
		const dhcp_snp_trust_table *before = dhcp_snp_trust_tab;
		// Counted after the setup write, so the table in place is already included and only what
		// the refused write leaves behind can change the number.
		const long allocs = sim::live_allocations();
		const ssize_t expected =
		    c.result == -1 ? static_cast<ssize_t>(c.text.size()) : c.result;
		EXPECT_EQ(sim::proc_write(kTrustFile, c.text), expected);
		const auto rows = trust_rows();
		// Has to stop the test on a mismatch, since calling back() on an empty vector is
		// undefined.
		ASSERT_EQ(rows.size(), c.entries);
		EXPECT_EQ(rows.back().name, c.last);
		if (c.result == -ENOSPC) {
			EXPECT_EQ(dhcp_snp_trust_tab, before) << "the old table stays";
			EXPECT_EQ(sim::live_allocations(), allocs) << "the new table is freed";
		}
	}
}

struct SecureWrite {
	const char *what;
	std::string text;
	ssize_t result;                 // -1: the write's count
	std::vector<std::string> names; // entries afterwards, in order
};

// Only wireless ports enter this table, and only they count towards its limit of ten: br-w
// followed by the wired br-lan_2 still fits, while br-w followed by br-lan_1 needs an eleventh
// entry for ra0 and fails.
TEST_F(TrustFiles, SecureInterfaceWrites)
{
	std::vector<std::string> w_all, mix_five_times;
	// Counts down from w9 to w0, as the port added last is listed first.
	for (int i = 9; i >= 0; i--)
		w_all.push_back("w" + std::to_string(i));
	// Repeated bridges are not merged: five times the two wireless ports of br-mix make ten
	// entries, which is just allowed.
	for (int i = 0; i < 5; i++)
		mix_five_times.insert(mix_five_times.end(), {"ra7", "ra6"});
	const std::vector<SecureWrite> cases = {
	    {"wireless ports only", "br-mix\n", -1, {"ra7", "ra6"}},
	    {"one of two ports", "br-lan_1\n", -1, {"ra0"}},
	    {"no wireless port", "br-lan_2\n", -1, {}},
	    {"unknown bridge skipped", "br-none br-lan_1\n", -1, {"ra0"}},
	    {"two bridges", "br-lan_1 br-mix\n", -1, {"ra0", "ra7", "ra6"}},
	    // Five characters of text, ten wireless ports.
	    {"a short name covers all ten ports", "br-w\n", -1, w_all},
	    {"exactly 10", "br-mix br-mix br-mix br-mix br-mix\n", -1, mix_five_times},
	    {"12 wireless ports of one bridge", "br-wifi\n", -ENOSPC, {"ra0"}},
	    {"10, then one port more", "br-w br-lan_1\n", -ENOSPC, {"ra0"}},
	    {"10, then wired ports only", "br-w br-lan_2\n", -1, w_all},
	    {"single newline empties", "\n", -1, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Puts ra0 alone in the table, which is the content the -ENOSPC cases expect to find
		// unchanged.
		ASSERT_EQ(sim::proc_write(kSecureFile, "br-lan_1\n"), 9);
		ASSERT_EQ(secure_rows().size(), 1u);
		const dhcp_snp_sercure_table *before = dhcp_snp_sercure_tab;
		const ssize_t expected =
		    c.result == -1 ? static_cast<ssize_t>(c.text.size()) : c.result;
		EXPECT_EQ(sim::proc_write(kSecureFile, c.text), expected);
		if (c.result == -ENOSPC) {
			EXPECT_EQ(dhcp_snp_sercure_tab, before) << "the old table stays";
		}
		std::vector<std::string> names;
		for (const auto &r : secure_rows())
			names.push_back(r.name);
		EXPECT_EQ(names, c.names);
	}
	// The loop compares names only; this last write also checks the bridge name and the ifindex
	// stored with each port.
	ASSERT_EQ(sim::proc_write(kSecureFile, "br-mix\n"), 7);
	EXPECT_EQ(secure_rows(),
	          (std::vector<SecureRow>{{"ra7", "br-mix", 33}, {"ra6", "br-mix", 32}}));
}

// An empty write and a failing copy from user space must both end before anything is published,
// for either file. This differs from the single newline, which is a valid write and empties the
// table.
TEST_F(TrustFiles, FailedWritesLeaveTheTableAlone)
{
	ASSERT_EQ(sim::proc_write(kTrustFile, std::string("br-lan_1 ") + kMacA + "\n"), 27);
	ASSERT_EQ(sim::proc_write(kSecureFile, "br-mix\n"), 7);
	const auto trust_before = trust_rows();
	const auto secure_before = secure_rows();
	const dhcp_snp_trust_table *trust_tab = dhcp_snp_trust_tab;

	// The cases with a fault use text that would otherwise succeed and change the rows, so the
	// error and the unchanged table can only come from the fault.
	struct Case {
		const char *file;
		std::string text;
		bool fault;
		ssize_t result;
	} cases[] = {
	    {kTrustFile, "", false, -EINVAL},
	    {kSecureFile, "", false, -EINVAL},
	    {kTrustFile, std::string("br-lan_2 ") + kMacB + "\n", true, -EFAULT},
	    {kSecureFile, "br-lan_1\n", true, -EFAULT},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.file) + " \"" + c.text + "\"");
		if (c.fault)
			sim::fail_user();
		EXPECT_EQ(sim::proc_write(c.file, c.text), c.result);
		// Cleared before the next case, so that an injected failure cannot reach a later write.
		sim::clear_failures();
		EXPECT_EQ(trust_rows(), trust_before);
		EXPECT_EQ(secure_rows(), secure_before);
		EXPECT_EQ(dhcp_snp_trust_tab, trust_tab);
	}
}

TEST_F(TrustFiles, WrittenServersAreEnforcedOncePublished)
{
	ASSERT_EQ(sim::proc_write(kTrustFile, std::string("br-lan_1 ") + kMacA + "\n"), 27);
	dhcp_snp_filter_begin_time = jiffies; // the escape time is over
	const u8 a[ETH_ALEN] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	const u8 b[ETH_ALEN] = {0xaa, 0xbb, 0x0c, 0x1d, 0x2e, 0x3f};
	// Port 11 is eth1 and port 12 is ra0, both listed with MAC A only, so B is refused there. Port
	// 21 is eth2, whose bridge was not named, and a port without entries matches whatever the MAC.
	EXPECT_EQ(dhcp_snp_match_trust_server(11, a), 1);
	EXPECT_EQ(dhcp_snp_match_trust_server(12, b), 0);
	EXPECT_EQ(dhcp_snp_match_trust_server(21, b), 1); // a port without entries

	ASSERT_EQ(sim::proc_write(kSecureFile, "br-mix\n"), 7);
	EXPECT_EQ(dhcp_snp_sercure_intf_find_intf(32), 1);
	EXPECT_EQ(dhcp_snp_sercure_intf_find_intf(31), 0); // wired
}

// A write builds its table from the ports it looks up, then publishes it. A
// device update in between (here ra0 of br-lan_1 comes back as ifindex 13
// just before the publication) must not be undone by the published table:
// the write looks its ports up again.
struct DeviceUpdateCase {
	const char *file;
	const char *text;
	const char *table_lock; // the lock its publication takes
	// Both tables are read through one row type, so a single loop can serve the two files.
	std::vector<SecureRow> (*rows)();
};

// ra0 unregistered and registered again as ifindex, joined to br-lan_1 and
// up: the up event updates the trust tables' entries of ra0.
void ra0_comes_back_as(int ifindex)
{
	sim::DeviceSpec ra0;
	ra0.name = "ra0";
	ra0.ifindex = ifindex;
	ra0.wireless = true;
	// The old device has to go before its name can be used again. A failed ASSERT leaves only this
	// helper and not the test that called it.
	ASSERT_EQ(sim::unregister_device("ra0"), 0);
	ASSERT_EQ(sim::add_device(ra0), 0);
	ASSERT_EQ(sim::join_bridge("ra0", "br-lan_1"), 0);
	ASSERT_EQ(sim::set_up("ra0"), 0);
}

// Drops the MAC so that trust entries fit the row type shared with the secure table.
std::vector<SecureRow> trust_ports()
{
	std::vector<SecureRow> out;
	for (const TrustRow &r : trust_rows())
		out.push_back({r.name, r.br_name, r.ifindex});
	return out;
}

TEST_F(TrustFiles, ADeviceUpdateDuringAWriteIsNotUndone)
{
	const DeviceUpdateCase cases[] = {
	    {kTrustFile, "br-lan_1 00:11:22:33:44:55\n", "trust_lock", trust_ports},
	    {kSecureFile, "br-lan_1\n", "sercure_lock", secure_rows},
	};
	for (const DeviceUpdateCase &c : cases) {
		SCOPED_TRACE(c.file);
		bool looked_up = false, updated = false;
		sim::lock_checking(true);
		// Runs before a spin lock is taken and places the device update in the critical gap: after
		// the write has taken intf_table_lock, before it takes the lock of its table. An update
		// any earlier would prove nothing, since the lookup would already see ifindex 13.
		sim::before_spin_lock([&](const std::string &name) {
			if (name == "intf_table_lock")
				looked_up = true;
			if (name != c.table_lock || !looked_up || updated)
				return;
			// Set before the call, because the update takes locks itself and would otherwise enter
			// this branch again from within the hook.
			updated = true;
			ra0_comes_back_as(13);
		});
		sim::proc_write(c.file, c.text);
		// The hook refers to local variables of this iteration, so it is removed before anything
		// below can leave the scope.
		sim::before_spin_lock(nullptr);
		sim::lock_checking(false);
		// Shows that the update really took place, so that a wrong ifindex below can be put down
		// to the write.
		ASSERT_TRUE(updated);
		std::vector<SecureRow> rows = c.rows();
		auto ra0 = std::find_if(rows.begin(), rows.end(),
		                        [](const SecureRow &r) { return r.name == "ra0"; });
		ASSERT_NE(ra0, rows.end());
		EXPECT_EQ(ra0->ifindex, 13) << "the write undid the device update";

		ra0_comes_back_as(12); // as it was, for the next case
	}
}

} // namespace
