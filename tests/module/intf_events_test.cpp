// Device events and deferred bridge joins: the table filled by the replay at
// load, bridges that go, joins queued and finished by the join timer, and the
// refresh of bindings and trust entries by notifications about their port, and
// removed devices leaving no entry behind under any earlier name.
#include <cstring>
#include <string>
#include <vector>

#include "binding/dhcp_snp_binding.h"
#include "intf/dhcp_snp_intf.h"
#include "intf/dhcp_snp_join.h"
#include "intf/dhcp_snp_netdev.h"
#include "module_fixture.h"
#include "trust/dhcp_snp_trust.h"

namespace {

constexpr u32 kFirstJoinRun = DHCP_SNP_FIRST_TIMER_TICKS;
constexpr u32 kJoinPeriod = DHCP_SNP_JOIN_TIMER_TICKS;

struct Row {
	std::string name;
	std::string br_name;
	s32 ifindex;
	int is_wireless;
	bool operator==(const Row &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Row &r)
{
	return os << "{" << r.name << " br=" << r.br_name << " idx=" << r.ifindex
	          << " wl=" << r.is_wireless << "}";
}

std::vector<Row> table_rows()
{
	std::vector<Row> out;
	spin_lock_bh(&intf_table_lock);
	for (s32 i = 0; i < intf_table->count; i++) {
		const dhcp_snp_intf &e = intf_table->entries[i];
		out.push_back({std::string(e.name, strnlen(e.name, IFNAMSIZ)),
		               std::string(e.br_name, strnlen(e.br_name, IFNAMSIZ)), e.ifindex,
		               e.is_wireless});
	}
	spin_unlock_bh(&intf_table_lock);
	return out;
}

Row row_of(const std::string &name)
{
	for (const auto &r : table_rows())
		if (r.name == name)
			return r;
	return {"(none)", "", 0, 0};
}

int queued_joins()
{
	int n = 0;
	struct list_head *pos;
	spin_lock_bh(&dev_to_join_lock);
	list_for_each(pos, &dev_to_join_head)
		n++;
	spin_unlock_bh(&dev_to_join_lock);
	return n;
}

// A device name as the kernel's 16-byte field, as the binding keys take it.
std::array<char, IFNAMSIZ> dev16(const char *name)
{
	std::array<char, IFNAMSIZ> out{};
	std::strncpy(out.data(), name, IFNAMSIZ - 1);
	return out;
}

// Trust and secure entries for the given port names, published directly.
void set_trust_tables(const std::vector<std::string> &names)
{
	auto *t = static_cast<dhcp_snp_trust_table *>(
	    kzalloc(sizeof(s32) + names.size() * sizeof(dhcp_snp_trust_entry), GFP_KERNEL));
	auto *s = static_cast<dhcp_snp_sercure_table *>(
	    kzalloc(sizeof(s32) + names.size() * sizeof(dhcp_snp_sercure_entry), GFP_KERNEL));
	for (size_t i = 0; i < names.size(); i++) {
		std::strcpy(t->entries[i].name, names[i].c_str());
		std::strcpy(t->entries[i].br_name, "br-old");
		t->entries[i].ifindex = 99;
		std::strcpy(s->entries[i].name, names[i].c_str());
		std::strcpy(s->entries[i].br_name, "br-old");
		s->entries[i].ifindex = 99;
	}
	t->count = s->count = static_cast<s32>(names.size());
	kfree(dhcp_snp_trust_publish(t));
	kfree(dhcp_snp_sercure_publish(s));
}

struct TrustView {
	std::string br_name;
	s32 ifindex;
	std::string sec_br_name;
	s32 sec_ifindex;
};

TrustView trust_of(const std::string &name)
{
	TrustView v{"(none)", 0, "(none)", 0};
	spin_lock_bh(&trust_lock);
	for (s32 i = 0; i < dhcp_snp_trust_tab->count; i++)
		if (name == dhcp_snp_trust_tab->entries[i].name) {
			v.br_name = dhcp_snp_trust_tab->entries[i].br_name;
			v.ifindex = dhcp_snp_trust_tab->entries[i].ifindex;
		}
	spin_unlock_bh(&trust_lock);
	spin_lock_bh(&sercure_lock);
	for (s32 i = 0; i < dhcp_snp_sercure_tab->count; i++)
		if (name == dhcp_snp_sercure_tab->entries[i].name) {
			v.sec_br_name = dhcp_snp_sercure_tab->entries[i].br_name;
			v.sec_ifindex = dhcp_snp_sercure_tab->entries[i].ifindex;
		}
	spin_unlock_bh(&sercure_lock);
	return v;
}

class IntfEvents : public LoadedModule {
protected:
	void AddDevices() override
	{
		add_dev("br-lan_1", 1);
		add_dev("br-wan", 2);
		add_dev("br-lan_2", 3);
		add_port("eth1", 11, "br-lan_1");
		add_port("ra0", 12, "br-lan_1", true);
		add_port("eth0.2", 13, "br-wan");
		sim::DeviceSpec down;
		down.name = "eth9";
		down.ifindex = 19;
		ASSERT_EQ(sim::add_device(down), 0); // registered, never up
	}
};

TEST_F(IntfEvents, ReplayAtLoadFillsTheTable)
{
	const std::vector<Row> expected = {
	    {"br-lan_1", "", 1, 0},      {"br-wan", "", 2, 0},       {"br-lan_2", "", 3, 0},
	    {"eth1", "br-lan_1", 11, 0}, {"ra0", "br-lan_1", 12, 1}, {"eth0.2", "br-wan", 13, 0},
	    {"eth9", "", 19, 0},
	};
	EXPECT_EQ(table_rows(), expected);
	EXPECT_EQ(queued_joins(), 0);
}

TEST_F(IntfEvents, UnregisteredBridgeClearsItsPortsOnly)
{
	set_trust_tables({"eth1"});
	const char br_lan_1[IFNAMSIZ] = "br-lan_1";
	dhcp_snp_update_intf("eth1", 11, br_lan_1);
	dhcp_snp_entry key{};
	const u8 mac[ETH_ALEN] = {0, 1, 2, 3, 4, 5};
	dhcp_snp_push_dhcp_data(&key, 0, 11, dev16("eth1").data(), DHCP_SNP_TYPE_DYNAMIC,
	                        jiffies + 100000, mac);
	ASSERT_EQ(dhcp_snp_anti_attack_insert(&key), 1);

	ASSERT_EQ(sim::unregister_device("br-lan_1"), 0);
	EXPECT_EQ(row_of("eth1"), (Row{"eth1", "", 11, 0}));
	EXPECT_EQ(row_of("ra0"), (Row{"ra0", "", 12, 1}));
	EXPECT_EQ(row_of("eth0.2"), (Row{"eth0.2", "br-wan", 13, 0}));
	EXPECT_EQ(row_of("br-lan_1").name, "(none)");

	// Bindings and trust entries keep the bridge they had.
	spin_lock_bh(&hash_lock);
	const dhcp_snp_entry *stored = dhcp_snp_anti_attack_find(&key);
	ASSERT_NE(stored, nullptr);
	EXPECT_STREQ(stored->bridge_name, "br-lan_1");
	spin_unlock_bh(&hash_lock);
	EXPECT_EQ(trust_of("eth1").br_name, "br-lan_1");
}

TEST_F(IntfEvents, JoinQueuesOneNodePerNotificationOfAKnownDevice)
{
	struct Step {
		const char *dev;
		int queued_after;
	} steps[] = {
	    {"eth9", 1},
	    {"eth9", 2}, // already pending: queued again
	    {"ra0", 3},
	};
	for (const auto &s : steps) {
		ASSERT_EQ(sim::notify(s.dev, NETDEV_JOIN), 0);
		EXPECT_EQ(queued_joins(), s.queued_after) << s.dev;
	}

	// A device under a name the table does not hold is not queued.
	ASSERT_EQ(sim::rename_device("eth9", "eth8"), 0);
	ASSERT_EQ(sim::notify("eth8", NETDEV_JOIN), 0);
	EXPECT_EQ(queued_joins(), 3);
	EXPECT_EQ(row_of("eth8").name, "(none)");
}

TEST_F(IntfEvents, JoinIsFinishedAtTheNextJoinTimerRun)
{
	set_trust_tables({"eth9", "eth1"});
	sim::advance(100);
	ASSERT_EQ(sim::join_bridge("eth9", "br-lan_2"), 0);
	EXPECT_EQ(queued_joins(), 1);
	EXPECT_EQ(row_of("eth9").br_name, "");

	sim::advance(kFirstJoinRun - 101); // one tick before the first run
	EXPECT_EQ(row_of("eth9").br_name, "");
	EXPECT_EQ(trust_of("eth9").br_name, "br-old");

	sim::advance(1);
	EXPECT_EQ(row_of("eth9"), (Row{"eth9", "br-lan_2", 19, 0}));
	const TrustView v = trust_of("eth9");
	EXPECT_EQ(v.br_name, "br-lan_2");
	EXPECT_EQ(v.ifindex, 19);
	EXPECT_EQ(v.sec_br_name, "br-lan_2");
	EXPECT_EQ(v.sec_ifindex, 19);
	EXPECT_EQ(trust_of("eth1").br_name, "br-old"); // other entries untouched
	EXPECT_EQ(queued_joins(), 0);
	EXPECT_EQ(sim::device_refs("eth9"), 0);

	// The timer comes back one period after the run.
	ASSERT_EQ(sim::leave_bridge("eth1"), 0);
	ASSERT_EQ(sim::join_bridge("eth1", "br-lan_2"), 0);
	sim::advance(kJoinPeriod - 1);
	EXPECT_EQ(row_of("eth1").br_name, "br-lan_1");
	sim::advance(1);
	EXPECT_EQ(row_of("eth1").br_name, "br-lan_2");
	EXPECT_EQ(trust_of("eth1").br_name, "br-lan_2");
}

// A JOIN of ra0 (a wireless port of br-lan_1) that the next run cannot finish.
struct DroppedJoin {
	const char *what;
	void (*between)(); // after the JOIN, before the run
	Row expected;      // ra0's row after the run
};

void PrintTo(const DroppedJoin &c, std::ostream *os)
{
	*os << c.what;
}

class IntfJoinDropped : public IntfEvents, public ::testing::WithParamInterface<DroppedJoin> {};

TEST_P(IntfJoinDropped, ChangesNothingAndEmptiesTheQueue)
{
	ASSERT_EQ(sim::notify("ra0", NETDEV_JOIN), 0);
	ASSERT_EQ(queued_joins(), 1);
	GetParam().between();
	set_trust_tables({"ra0"}); // after the JOIN, which refreshed them itself
	sim::advance(kFirstJoinRun);
	EXPECT_EQ(queued_joins(), 0);
	EXPECT_EQ(row_of("ra0"), GetParam().expected);
	EXPECT_EQ(trust_of("ra0").br_name, "br-old");
	for (const char *dev : {"ra0", "ra1"}) {
		if (sim::find_device(dev)) {
			EXPECT_EQ(sim::device_refs(dev), 0) << dev;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntfJoinDropped,
    ::testing::Values(DroppedJoin{"device_gone",
                                  [] { ASSERT_EQ(sim::unregister_device("ra0"), 0); },
                                  {"(none)", "", 0, 0}},
                      DroppedJoin{"never_a_port",
                                  [] { ASSERT_EQ(sim::leave_bridge("ra0"), 0); },
                                  {"ra0", "br-lan_1", 12, 1}},
                      DroppedJoin{"renamed_away",
                                  [] { ASSERT_EQ(sim::rename_device("ra0", "ra1"), 0); },
                                  {"ra0", "br-lan_1", 12, 1}}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(IntfEvents, DuplicateJoinsAreBothProcessedInOneRun)
{
	ASSERT_EQ(sim::join_bridge("eth9", "br-lan_2"), 0);
	ASSERT_EQ(sim::notify("eth9", NETDEV_JOIN), 0);
	ASSERT_EQ(queued_joins(), 2);
	sim::advance(kFirstJoinRun);
	EXPECT_EQ(queued_joins(), 0);
	EXPECT_EQ(row_of("eth9").br_name, "br-lan_2");
	EXPECT_EQ(sim::device_refs("eth9"), 0);
}

TEST_F(IntfEvents, NotificationAboutAPortRefreshesItsBindings)
{
	struct Binding {
		u8 last;            // last MAC byte: spreads them over the buckets
		const char *dev;    // where it was learned
		std::string bridge; // expected state, starting stale
		u32 ifindex;
		std::string vlan;
	} bindings[] = {
	    {0x01, "eth1", "br-stale", 77, "x"}, {0x12, "eth1", "br-stale", 77, "x"},
	    {0x1f, "eth1", "br-stale", 77, "x"}, {0x02, "eth0.2", "br-stale", 77, "x"},
	    {0x03, "ra0", "br-stale", 77, "x"},
	};
	auto key_of = [](u8 last, const char *dev) {
		dhcp_snp_entry key{};
		const u8 mac[ETH_ALEN] = {0x02, 0, 0, 0, 0, last};
		dhcp_snp_push_dhcp_data(&key, 0, 77, dev16(dev).data(), DHCP_SNP_TYPE_DYNAMIC,
		                        jiffies + 100000, mac);
		return key;
	};
	for (const auto &b : bindings) {
		dhcp_snp_entry key = key_of(b.last, b.dev);
		ASSERT_EQ(dhcp_snp_anti_attack_insert(&key), 1);
	}
	spin_lock_bh(&hash_lock);
	for (auto &bucket : dhcp_snp_hash) {
		dhcp_snp_entry *e;
		list_for_each_entry(e, &bucket, list) {
			e->ifindex = 77;
			std::strcpy(e->bridge_name, "br-stale");
			std::strcpy(e->vlan, "x");
		}
	}
	spin_unlock_bh(&hash_lock);
	events(); // the inserts' events

	struct Case {
		const char *notified;
		const char *bridge;
		u32 ifindex;
		const char *vlan;
	} cases[] = {
	    {"eth1", "br-lan_1", 11, "1"},
	    {"eth0.2", "br-wan", 13, "2"},
	};
	for (const auto &c : cases) {
		ASSERT_EQ(sim::notify(c.notified, NETDEV_UP), 0);
		for (auto &b : bindings)
			if (std::strcmp(b.dev, c.notified) == 0) {
				b.bridge = c.bridge;
				b.ifindex = c.ifindex;
				b.vlan = c.vlan;
			}
		spin_lock_bh(&hash_lock);
		for (const auto &b : bindings) {
			SCOPED_TRACE(std::string("after ") + c.notified + ", binding on " + b.dev);
			dhcp_snp_entry key = key_of(b.last, b.dev);
			const dhcp_snp_entry *e = dhcp_snp_anti_attack_find(&key);
			ASSERT_NE(e, nullptr);
			EXPECT_EQ(e->bridge_name, b.bridge);
			EXPECT_EQ(e->ifindex, b.ifindex);
			EXPECT_EQ(e->vlan, b.vlan);
		}
		spin_unlock_bh(&hash_lock);
	}
	EXPECT_TRUE(events().empty()); // the refresh announces nothing
}

TEST_F(IntfEvents, NotificationAboutAPortRefreshesItsTrustEntries)
{
	set_trust_tables({"ra0", "eth1"});
	ASSERT_EQ(sim::notify("ra0", NETDEV_UP), 0);
	const TrustView v = trust_of("ra0");
	EXPECT_EQ(v.br_name, "br-lan_1");
	EXPECT_EQ(v.ifindex, 12);
	EXPECT_EQ(v.sec_br_name, "br-lan_1");
	EXPECT_EQ(trust_of("eth1").br_name, "br-old");

	// A device that is no port refreshes nothing.
	set_trust_tables({"eth9"});
	ASSERT_EQ(sim::notify("eth9", NETDEV_UP), 0);
	EXPECT_EQ(trust_of("eth9").br_name, "br-old");
}

TEST_F(IntfEvents, RenamedDeviceGetsASecondEntry)
{
	// eth1 becomes eth7 and a port of br-lan_2 without any notification.
	ASSERT_EQ(sim::rename_device("eth1", "eth7"), 0);
	ASSERT_EQ(sim::leave_bridge("eth7"), 0);
	ASSERT_EQ(sim::join_bridge("eth7", "br-lan_2"), 0); // JOIN: unknown name, not queued
	ASSERT_EQ(sim::notify("eth7", NETDEV_UP), 0);
	EXPECT_EQ(row_of("eth1"), (Row{"eth1", "br-lan_1", 11, 0}));
	EXPECT_EQ(row_of("eth7"), (Row{"eth7", "br-lan_2", 11, 0}));
	EXPECT_EQ(queued_joins(), 0);
	char br[IFNAMSIZ];
	dhcp_snp_get_br_name_by_ifindex(11, br);
	EXPECT_STREQ(br, "br-lan_1"); // the first of the two in table order
}

// The port names of a trust table, in order.
template <typename Table>
std::vector<std::string> names_in(Table *const &table, spinlock_t &lock)
{
	std::vector<std::string> out;
	spin_lock_bh(&lock);
	for (s32 i = 0; i < table->count; i++)
		out.push_back(table->entries[i].name);
	spin_unlock_bh(&lock);
	return out;
}

TEST_F(IntfEvents, RemovedDeviceTakesItsEntriesUnderEveryName)
{
	// eth1 is renamed and seen again under its new name: two entries of one
	// device. ra0 is renamed without a notification: its entry keeps the old name.
	ASSERT_EQ(sim::rename_device("eth1", "lan1"), 0);
	ASSERT_EQ(sim::notify("lan1", NETDEV_UP), 0);
	ASSERT_EQ(sim::rename_device("ra0", "wl0"), 0);

	// Another device goes: the renamed devices still exist and keep their entries.
	ASSERT_EQ(sim::unregister_device("eth9"), 0);
	EXPECT_EQ(row_of("eth1"), (Row{"eth1", "br-lan_1", 11, 0}));
	EXPECT_EQ(row_of("lan1"), (Row{"lan1", "br-lan_1", 11, 0}));
	EXPECT_EQ(row_of("ra0"), (Row{"ra0", "br-lan_1", 12, 1}));

	// Each goes under its new name, and the entries under its old name go too.
	ASSERT_EQ(sim::unregister_device("lan1"), 0);
	ASSERT_EQ(sim::unregister_device("wl0"), 0);
	const std::vector<Row> left = {
	    {"br-lan_1", "", 1, 0},
	    {"br-wan", "", 2, 0},
	    {"br-lan_2", "", 3, 0},
	    {"eth0.2", "br-wan", 13, 0},
	};
	EXPECT_EQ(table_rows(), left);

	// Trust writes made afterwards list the live ports only.
	add_port("eth2", 14, "br-lan_1");
	add_port("ra1", 15, "br-lan_1", true);
	ASSERT_EQ(sim::notify("eth2", NETDEV_UP), 0); // now a port: its bridge is known
	ASSERT_EQ(sim::notify("ra1", NETDEV_UP), 0);
	ASSERT_EQ(sim::proc_write("dhcp_snp/dhcp_snp_trust_intf", "br-lan_1 00:11:22:33:44:55\n"),
	          27);
	ASSERT_EQ(sim::proc_write("dhcp_snp/dhcp_snp_sercure_intf", "br-lan_1\n"), 9);
	EXPECT_EQ(names_in(dhcp_snp_trust_tab, trust_lock),
	          (std::vector<std::string>{"ra1", "eth2"}));
	EXPECT_EQ(names_in(dhcp_snp_sercure_tab, sercure_lock), (std::vector<std::string>{"ra1"}));
}

} // namespace
