// Devices, bridges, the notifier chain and device references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim.h"

namespace {

// One delivered notification, with what the notifier could see meanwhile.
struct Seen {
	// The id of the Recorder that was called.
	int block;
	unsigned long event;
	std::string dev;
	std::string bridge; // br_get_br_dev_by_dev during the call ("" = none)
	bool findable;      // dev_get_by_name found the device during the call
	bool operator==(const Seen &) const = default;
};
// Lets gtest print readable entries when two lists of Seen differ.
std::ostream &operator<<(std::ostream &os, const Seen &s)
{
	return os << "{" << s.block << " " << s.event << " " << s.dev << " br=" << s.bridge
	          << (s.findable ? " findable" : " gone") << "}";
}

// Filled by record in call order. Tests clear it before an action to see only that action's
// notifications.
std::vector<Seen> seen;

// Wraps the notifier_block so that record, handed only the nb pointer, can get back to the id
// through container_of.
struct Recorder {
	struct notifier_block nb;
	int id;
};

int record(struct notifier_block *nb, unsigned long event, void *ptr)
{
	// The chain passes the net_device itself as ptr.
	auto *dev = static_cast<struct net_device *>(ptr);
	const struct net_device *br = br_get_br_dev_by_dev(dev);
	// Looking the device up from inside the notifier must not deadlock.
	struct net_device *again = dev_get_by_name(&init_net, dev->name);
	// Balances the lookup's reference, so recording leaves device_refs unchanged. The pointer is
	// only compared after this, and a failed lookup passes null.
	dev_put(again);
	// Names are copied into strings, so an entry stays valid after the device is renamed or
	// removed.
	seen.push_back({container_of(nb, Recorder, nb)->id, event, dev->name, br ? br->name : "",
	                again == dev});
	return NOTIFY_DONE;
}

class Devices : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset();
		seen.clear();
	}
	void TearDown() override
	{
		// Covers all four blocks, registered or not, because they die with the fixture and the
		// chain must not keep pointers to them.
		for (auto &r : blocks)
			unregister_netdevice_notifier(&r.nb);
		sim::reset();
	}

	// The id is also the index into blocks, so it must be 0 to 3. A second call with the same id
	// overwrites the block, so it must not be registered at that time.
	struct notifier_block *block(int id, int priority)
	{
		blocks[id] = Recorder{{record, nullptr, priority}, id};
		return &blocks[id].nb;
	}

	static void add(const std::string &name, bool up = false)
	{
		sim::DeviceSpec d;
		d.name = name;
		// A failed ASSERT here returns from add only; the calling test carries on.
		ASSERT_EQ(sim::add_device(d), 0) << name;
		if (up) {
			ASSERT_EQ(sim::set_up(name), 0) << name;
		}
	}

	Recorder blocks[4] = {};
};

} // namespace

TEST_F(Devices, RegisteringReplaysEveryDeviceInOrder)
{
	add("eth0", true);
	add("wlan0");
	add("br-lan_1", true);
	ASSERT_EQ(sim::join_bridge("eth0", "br-lan_1"), 0);

	sim::fail_notifier(-12);
	// The armed error is returned as it stands and used up, so the same registration succeeds
	// below.
	EXPECT_EQ(register_netdevice_notifier(block(0, 0)), -12);
	EXPECT_FALSE(sim::notifier_registered());
	EXPECT_TRUE(seen.empty()) << "a refused registration replays nothing";

	ASSERT_EQ(register_netdevice_notifier(block(0, 0)), 0);
	EXPECT_TRUE(sim::notifier_registered());
	// Each device replays REGISTER, then UP if it is up, before the next device's turn; wlan0 is
	// down and gets no UP. The earlier join isn't replayed as an event, but eth0 already shows its
	// bridge.
	const std::vector<Seen> want = {
	    {0, NETDEV_REGISTER, "eth0", "br-lan_1", true},
	    {0, NETDEV_UP, "eth0", "br-lan_1", true},
	    {0, NETDEV_REGISTER, "wlan0", "", true},
	    {0, NETDEV_REGISTER, "br-lan_1", "", true},
	    {0, NETDEV_UP, "br-lan_1", "", true},
	};
	EXPECT_EQ(seen, want);
}

TEST_F(Devices, HostChangesNotifyInPriorityOrder)
{
	ASSERT_EQ(register_netdevice_notifier(block(0, 0)), 0);
	ASSERT_EQ(register_netdevice_notifier(block(1, 10)), 0);
	ASSERT_EQ(register_netdevice_notifier(block(2, -5)), 0);
	ASSERT_EQ(register_netdevice_notifier(block(3, 10)), 0);
	add("br0");
	std::vector<int> order;
	for (const Seen &s : seen)
		order.push_back(s.block);
	// The priorities are 0, 10, -5 and 10 for blocks 0 to 3, so the two tens come first, then 0,
	// then -5.
	EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2}))
	    << "higher first, ties in registration order";
	// The refused second registration leaves the first in place, so block 3 still has to be
	// unregistered.
	EXPECT_EQ(register_netdevice_notifier(&blocks[3].nb), -EEXIST);
	// Only block 0 stays, so each step below yields at most one entry.
	for (int id : {1, 2, 3})
		unregister_netdevice_notifier(&blocks[id].nb);

	// The steps form one sequence: each starts from the device state the previous one left, so
	// their order matters.
	struct Step {
		int (*action)();
		std::vector<Seen> want;
	};
	const Step steps[] = {
	    {[] { return sim::add_device({.name = "eth1"}); },
	     {{0, NETDEV_REGISTER, "eth1", "", true}}},
	    {[] { return sim::set_up("eth1"); }, {{0, NETDEV_UP, "eth1", "", true}}},
	    {[] { return sim::set_up("eth1"); }, {}}, // already up
	    // The join is announced before the device is a port.
	    {[] { return sim::join_bridge("eth1", "br0"); }, {{0, NETDEV_JOIN, "eth1", "", true}}},
	    {[] { return sim::notify("eth1", 99); }, {{0, 99, "eth1", "br0", true}}},
	    {[] { return sim::rename_device("eth1", "lan1"); }, {}},
	    {[] { return sim::notify("lan1", NETDEV_UP); }, {{0, NETDEV_UP, "lan1", "br0", true}}},
	    {[] { return sim::leave_bridge("lan1"); }, {}},
	    {[] { return sim::notify("lan1", NETDEV_UP); }, {{0, NETDEV_UP, "lan1", "", true}}},
	    // Announced while the device still exists.
	    {[] { return sim::unregister_device("lan1"); },
	     {{0, NETDEV_UNREGISTER, "lan1", "", true}}},
	};
	for (const Step &s : steps) {
		// Cleared before the action, so an empty want means that the step notified nobody.
		seen.clear();
		EXPECT_EQ(s.action(), 0);
		EXPECT_EQ(seen, s.want);
	}
	EXPECT_EQ(sim::find_device("lan1"), nullptr);
	EXPECT_EQ(dev_get_by_name(&init_net, "lan1"), nullptr);

	seen.clear();
	unregister_netdevice_notifier(&blocks[0].nb);
	EXPECT_FALSE(sim::notifier_registered());
	add("eth2");
	EXPECT_TRUE(seen.empty());
}

TEST_F(Devices, UnregisteringABridgeReleasesItsPorts)
{
	add("br-lan_1");
	add("ra0");
	add("eth0.2");
	ASSERT_EQ(sim::join_bridge("ra0", "br-lan_1"), 0);
	ASSERT_EQ(sim::join_bridge("eth0.2", "br-lan_1"), 0);
	struct net_device *ra0 = sim::find_device("ra0");
	ASSERT_NE(br_get_br_dev_by_dev(ra0), nullptr);
	EXPECT_STREQ(br_get_br_dev_by_dev(ra0)->name, "br-lan_1");
	ASSERT_EQ(sim::unregister_device("br-lan_1"), 0);
	// The port itself survives; only its link to the bridge is gone, so ra0 is still a valid
	// pointer.
	EXPECT_EQ(br_get_br_dev_by_dev(ra0), nullptr);
	EXPECT_EQ(br_get_br_dev_by_dev(sim::find_device("eth0.2")), nullptr);
	EXPECT_EQ(br_get_br_dev_by_dev(nullptr), nullptr);
}

TEST_F(Devices, DeviceRecordsAndErrors)
{
	sim::DeviceSpec wifi;
	wifi.name = "ra0";
	// Taking index 2 explicitly leaves a gap at 1, which the automatic numbering below fills
	// before it skips to 3.
	wifi.ifindex = 2;
	wifi.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	wifi.wireless = true;
	ASSERT_EQ(sim::add_device(wifi), 0);
	add("eth0"); // lowest free index: 1
	add("eth1"); // then 3
	struct net_device *ra0 = sim::find_device("ra0");
	ASSERT_NE(ra0, nullptr);
	EXPECT_EQ(ra0->ifindex, 2);
	EXPECT_NE(ra0->wireless_handlers, nullptr);
	EXPECT_EQ(ra0->type, ARPHRD_ETHER);
	EXPECT_EQ(ra0->addr_len, 6);
	EXPECT_EQ(ra0->dev_addr[5], 0x55);
	EXPECT_EQ(sim::find_device("eth0")->ifindex, 1);
	EXPECT_EQ(sim::find_device("eth0")->wireless_handlers, nullptr);
	EXPECT_EQ(sim::find_device("eth1")->ifindex, 3);

	struct Case {
		const char *what;
		int result;
		int want;
	};
	// The calls run while the table is built, from top to bottom. Each is refused and so leaves
	// the devices as they were for the next. The 16-byte name fails because the name field needs
	// room for a NUL.
	const Case cases[] = {
	    {"same name", sim::add_device({.name = "eth0"}), -EEXIST},
	    {"same ifindex", sim::add_device({.name = "x", .ifindex = 3}), -EEXIST},
	    {"empty name", sim::add_device({.name = ""}), -EINVAL},
	    {"16-byte name", sim::add_device({.name = "abcdefghijklmnop"}), -EINVAL},
	    {"slash", sim::add_device({.name = "a/b"}), -EINVAL},
	    {"up unknown", sim::set_up("nope"), -ENOENT},
	    {"join unknown bridge", sim::join_bridge("eth0", "nope"), -ENOENT},
	    {"join itself", sim::join_bridge("eth0", "eth0"), -EINVAL},
	    {"leave without bridge", sim::leave_bridge("eth0"), -EINVAL},
	    {"unregister unknown", sim::unregister_device("nope"), -ENOENT},
	    {"rename onto another", sim::rename_device("eth0", "eth1"), -EEXIST},
	    {"rename unknown", sim::rename_device("nope", "x"), -ENOENT},
	    {"notify unknown", sim::notify("nope", NETDEV_UP), -ENOENT},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.result, c.want) << c.what;
	// Neither the add with a taken ifindex nor the rename of an unknown device left an "x" behind.
	EXPECT_EQ(sim::find_device("x"), nullptr);
}

TEST_F(Devices, ReferencesAreCountedUntilPut)
{
	add("eth0");
	EXPECT_EQ(dev_get_by_name(&init_net, "nope"), nullptr);
	struct net_device *a = dev_get_by_name(&init_net, "eth0");
	struct net_device *b = dev_get_by_name(&init_net, "eth0");
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a, b);
	// Both lookups return the same device, and each adds its own reference that needs its own
	// dev_put.
	EXPECT_EQ(sim::device_refs("eth0"), 2);
	dev_put(a);
	EXPECT_EQ(sim::device_refs("eth0"), 1);
	// A reference outlives the device's registration and can still be put.
	ASSERT_EQ(sim::unregister_device("eth0"), 0);
	EXPECT_EQ(sim::device_refs("eth0"), 1);
	// The reference held through b keeps the record readable after unregistering.
	EXPECT_STREQ(b->name, "eth0");
	dev_put(b);
	// With the last reference put, the name of the removed device reports 0.
	EXPECT_EQ(sim::device_refs("eth0"), 0);
	dev_put(nullptr);
}
