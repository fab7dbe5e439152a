// The interface table and its lookups: bridge by ifindex, VLAN labels, ports of
// a bridge, ifindex by name; growth of the table and removal of entries.
#include <cstring>
#include <string>
#include <vector>

#include "intf/dhcp_snp_intf.h"
#include "module_fixture.h"

namespace {

// A copy of the table as it stands.
std::vector<dhcp_snp_intf> table_copy()
{
	std::vector<dhcp_snp_intf> out;
	spin_lock_bh(&intf_table_lock);
	out.assign(intf_table->entries, intf_table->entries + intf_table->count);
	spin_unlock_bh(&intf_table_lock);
	return out;
}

std::vector<std::string> table_names()
{
	std::vector<std::string> out;
	for (const auto &e : table_copy())
		out.emplace_back(e.name, strnlen(e.name, IFNAMSIZ));
	return out;
}

const dhcp_snp_intf *slot_of(const std::string &name)
{
	for (s32 i = 0; i < intf_table->count; i++)
		if (name == std::string(intf_table->entries[i].name,
		                        strnlen(intf_table->entries[i].name, IFNAMSIZ)))
			return &intf_table->entries[i];
	return nullptr;
}

// Bridges named as on the router, their ports registered before the module
// loads, so the notifier replay fills the table.
class IntfLookups : public LoadedModule {
protected:
	void AddDevices() override
	{
		add_dev("br-lan_1", 1);
		add_dev("br-wan", 2);
		add_dev("br-wan2", 3);
		add_dev("br-guest", 4);
		add_dev("br-lan_", 5);
		add_dev("br-lan_1234567", 6);
		add_dev("br-empty", 7);
		add_port("eth1", 11, "br-lan_1");
		add_port("ra0", 12, "br-wan", true);
		add_port("eth0.2", 13, "br-wan");
		add_port("eth0.3", 14, "br-wan2");
		add_port("eth2", 15, "br-guest");
		add_port("eth3", 16, "br-lan_");
		add_port("eth4", 17, "br-lan_1234567");
		add_port("eth0.1234567", 18, "br-wan");
		add_port("eth0.", 19, "br-wan");
	}
};

TEST_F(IntfLookups, BridgeNameByIfindex)
{
	struct Case {
		s32 ifindex;
		const char *expected;
	} cases[] = {
	    {11, "br-lan_1"},          // a port
	    {13, "br-wan"},   {1, ""}, // a bridge is in the table without a bridge of its own
	    {999, "NULL"},             // no entry
	    {0, "NULL"},
	};
	for (const auto &c : cases) {
		char out[IFNAMSIZ];
		std::memset(out, 'x', sizeof out);
		dhcp_snp_get_br_name_by_ifindex(c.ifindex, out);
		char expected[IFNAMSIZ] = {};
		std::strcpy(expected, c.expected);
		EXPECT_EQ(std::memcmp(out, expected, IFNAMSIZ), 0) << "ifindex " << c.ifindex;
	}
}

TEST_F(IntfLookups, VlanLabel)
{
	struct Case {
		const char *dev;
		const char *br;
		const char *expected;
	} cases[] = {
	    {"eth1", "br-lan_1", "1"},
	    {"ra0", "br-lan_1", "1"}, // a LAN label ignores the device
	    {"eth0.2", "br-wan", "2"},
	    {"ra0", "br-wan", ""},                // WAN port that is not a VLAN device
	    {"eth0.3", "br-wan2", "3"},           // the WAN test is a prefix test
	    {"eth0.", "br-wan", ""},              // empty VLAN number
	    {"eth0.1234567", "br-wan", "123456"}, // cut to the field
	    {"eth4", "br-lan_1234567", "123456"},
	    {"eth3", "br-lan_", ""},
	    {"eth2", "br-guest", ""},
	    {"eth1", "br-none", "NULL"},  // no entry has that bridge
	    {"eth1", "br-empty", "NULL"}, // a device, but nobody's bridge
	    {"eth1", "NULL", "keep"},     // left alone
	    {"eth1", nullptr, "keep"},
	    {nullptr, "br-wan", ""},
	};
	for (const auto &c : cases) {
		// The label field is 7 bytes; what follows it must stay untouched.
		char buf[IFNAMSIZ];
		std::memset(buf, 0x5a, sizeof buf);
		std::memcpy(buf, "keep", 5);
		dhcp_snp_get_vlan(c.dev, c.br, buf);
		SCOPED_TRACE(std::string(c.dev ? c.dev : "(null)") + " / " +
		             (c.br ? c.br : "(null)"));
		EXPECT_STREQ(buf, c.expected);
		if (std::strcmp(c.expected, "keep") != 0) {
			for (size_t i = std::strlen(c.expected); i < DHCP_SNP_VLAN_LEN; i++)
				EXPECT_EQ(buf[i], 0) << "label byte " << i << " not cleared";
		}
		for (size_t i = DHCP_SNP_VLAN_LEN; i < sizeof buf; i++)
			EXPECT_EQ(buf[i], 0x5a) << "written beyond the label at " << i;
	}
}

TEST_F(IntfLookups, IfindexByName)
{
	struct Case {
		const char *name;
		s32 expected;
	} cases[] = {
	    {"eth1", 11},  {"br-wan", 2}, {"eth0.1234567", 18}, {"eth", -1},
	    {"eth10", -1}, {"", -1},      {nullptr, -1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(dhcp_snp_find_intf_by_name(c.name), c.expected)
		    << (c.name ? c.name : "(null)");
}

TEST_F(IntfLookups, PortsOfABridgeComeInReverseTableOrder)
{
	struct list_head head;
	ASSERT_EQ(dhcp_snp_find_dev_by_br_name("br-wan", &head), &head);

	std::vector<std::string> expected;
	for (const auto &e : table_copy())
		if (std::strcmp(e.br_name, "br-wan") == 0)
			expected.insert(expected.begin(), e.name);
	ASSERT_EQ(expected.size(), 4u);

	std::vector<std::string> got;
	dhcp_snp_intf_node *node;
	list_for_each_entry(node, &head, list) {
		got.emplace_back(node->intf.name);
		// A whole copy of the record.
		const dhcp_snp_intf *orig = slot_of(node->intf.name);
		ASSERT_NE(orig, nullptr);
		EXPECT_EQ(std::memcmp(&node->intf, orig, sizeof *orig), 0) << node->intf.name;
	}
	EXPECT_EQ(got, expected);
	dhcp_snp_free_dev_list(&head);
	EXPECT_TRUE(list_empty(&head));
}

TEST_F(IntfLookups, PortsOfABridgeNullOrEmpty)
{
	// A name that is only some entry's bridge, not a device of its own.
	spin_lock_bh(&intf_table_lock);
	std::strcpy(const_cast<dhcp_snp_intf *>(slot_of("eth2"))->br_name, "br-ghost");
	spin_unlock_bh(&intf_table_lock);

	struct Case {
		const char *br;
		bool null_result;
	} cases[] = {
	    {"br-empty", false}, // known device without ports: an empty list
	    {"br-ghost", true},  {"br-none", true},
	    {"eth1", false}, // a device that is nobody's bridge
	    {nullptr, true},
	};
	for (const auto &c : cases) {
		struct list_head head;
		struct list_head *res = dhcp_snp_find_dev_by_br_name(c.br, &head);
		SCOPED_TRACE(c.br ? c.br : "(null)");
		if (c.null_result) {
			EXPECT_EQ(res, nullptr);
		} else {
			ASSERT_EQ(res, &head);
			EXPECT_TRUE(list_empty(&head));
		}
		dhcp_snp_free_dev_list(&head);
	}
}

TEST_F(IntfLookups, PortWhoseCopyCannotBeAllocatedIsLeftOut)
{
	struct list_head head;
	sim::fail_alloc(1); // the copy of the first port in table order
	ASSERT_EQ(dhcp_snp_find_dev_by_br_name("br-wan", &head), &head);
	std::vector<std::string> got;
	dhcp_snp_intf_node *node;
	list_for_each_entry(node, &head, list)
		got.emplace_back(node->intf.name);
	EXPECT_EQ(got, (std::vector<std::string>{"eth0.", "eth0.1234567", "eth0.2"}));
	dhcp_snp_free_dev_list(&head);
}

TEST_F(IntfLookups, NamesAreComparedAsSixteenBytes)
{
	// An entry whose name fills all 16 bytes has no NUL; a lookup must not
	// read beyond it, and only a name with the same 16 bytes matches.
	spin_lock_bh(&intf_table_lock);
	dhcp_snp_intf *e = const_cast<dhcp_snp_intf *>(slot_of("eth3"));
	std::memcpy(e->name, "abcdefghijklmnop", IFNAMSIZ);
	spin_unlock_bh(&intf_table_lock);

	EXPECT_EQ(dhcp_snp_find_intf_by_name("abcdefghijklmnop"), 16);
	EXPECT_EQ(dhcp_snp_find_intf_by_name("abcdefghijklmno"), -1);
}

// The table as the notifier leaves it on a host without devices at load.
class IntfTable : public LoadedModule {
protected:
	static std::string dev_name(int i) { return "eth" + std::to_string(i); }
};

TEST_F(IntfTable, GrowsFromEightToSixteenKeepingEveryEntry)
{
	for (int i = 0; i < DHCP_SNP_INTF_INIT_CAPACITY; i++)
		add_dev(dev_name(i), 20 + i);
	EXPECT_EQ(intf_table->capacity, DHCP_SNP_INTF_INIT_CAPACITY);
	EXPECT_EQ(intf_table->count, DHCP_SNP_INTF_INIT_CAPACITY);

	add_dev(dev_name(8), 28);
	ASSERT_EQ(intf_table->capacity, 2 * DHCP_SNP_INTF_INIT_CAPACITY);
	ASSERT_EQ(intf_table->count, 9);
	for (int i = 0; i < 9; i++) {
		EXPECT_STREQ(intf_table->entries[i].name, dev_name(i).c_str());
		EXPECT_EQ(intf_table->entries[i].ifindex, 20 + i);
	}
	const dhcp_snp_intf zero{};
	for (int i = 9; i < intf_table->capacity; i++)
		EXPECT_EQ(std::memcmp(&intf_table->entries[i], &zero, sizeof zero), 0)
		    << "slot " << i;
	EXPECT_EQ(dhcp_snp_find_intf_by_name("eth8"), 28);
}

TEST_F(IntfTable, FailedGrowthKeepsTheTableAndALaterNotificationRetries)
{
	for (int i = 0; i < DHCP_SNP_INTF_INIT_CAPACITY; i++)
		add_dev(dev_name(i), 20 + i);
	const auto before = table_copy();

	sim::fail_alloc(1);
	sim::DeviceSpec desc;
	desc.name = "eth8";
	desc.ifindex = 28;
	ASSERT_EQ(sim::add_device(desc), 0); // NETDEV_REGISTER: growth fails
	EXPECT_EQ(intf_table->capacity, DHCP_SNP_INTF_INIT_CAPACITY);
	const auto after = table_copy();
	ASSERT_EQ(after.size(), before.size());
	EXPECT_EQ(std::memcmp(after.data(), before.data(), before.size() * sizeof before[0]), 0);
	EXPECT_EQ(dhcp_snp_find_intf_by_name("eth8"), -1);

	ASSERT_EQ(sim::set_up("eth8"), 0); // NETDEV_UP tries again
	EXPECT_EQ(intf_table->capacity, 2 * DHCP_SNP_INTF_INIT_CAPACITY);
	EXPECT_EQ(dhcp_snp_find_intf_by_name("eth8"), 28);
	EXPECT_EQ(intf_table->count, 9);
}

TEST_F(IntfTable, RegisterAndUpLeaveOneEntry)
{
	add_dev("eth0", 5); // NETDEV_REGISTER, then NETDEV_UP
	ASSERT_EQ(sim::notify("eth0", NETDEV_UP), 0);
	EXPECT_EQ(table_names(), (std::vector<std::string>{"eth0"}));
}

TEST_F(IntfTable, RemovalMovesTheLastEntryIntoTheHole)
{
	struct Case {
		const char *removed;
		std::vector<std::string> left;
	} cases[] = {
	    {"a", {"c", "b"}},
	    {"b", {"a", "c"}},
	    {"c", {"a", "b"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.removed);
		for (const char *n : {"a", "b", "c"})
			add_dev(n, 0);
		ASSERT_EQ(sim::unregister_device(c.removed), 0);
		EXPECT_EQ(table_names(), c.left);
		const dhcp_snp_intf zero{};
		EXPECT_EQ(std::memcmp(&intf_table->entries[2], &zero, sizeof zero), 0)
		    << "vacated slot not cleared";
		for (const auto &n : c.left)
			ASSERT_EQ(sim::unregister_device(n), 0);
		EXPECT_EQ(intf_table->count, 0);
	}
}

} // namespace
