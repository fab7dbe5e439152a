// The devices of the live host as the module sees them: net_device records
// kept current from link messages, the notifier chain and the lookups of the
// kernel interface.
//
// Notifications go out one at a time (under the table's rtnl mutex, as the
// kernel holds its rtnl lock), with the records unlocked, so that notifier
// calls may look devices up. From a link message the table delivers what
// the kernel would:
//   - a new link: NETDEV_REGISTER; then NETDEV_JOIN when it has a bridge
//     master, after which it is a port; then NETDEV_UP when it is up;
//   - a known link: NETDEV_JOIN when it gets a bridge master or moves to
//     another bridge (no port while the JOIN is delivered, a port of that
//     bridge after it), NETDEV_UP when it goes up; leaving a bridge, going
//     down, a new name or address announce nothing;
//   - a bridge master that appears after its ports (a dump lists links by
//     index): NETDEV_JOIN for each of them;
//   - a removed link: NETDEV_UNREGISTER, then the record is gone.
// A record that is gone, renamed or readdressed is replaced, never changed
// in place, and freed only once no reference and no read section
// (live/read_section.h) can still reach it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "live/link_message.h"
#include "platform/netdevice.h"

namespace live {

// The name of a notification code as the log and the tests print it.
const char *netdev_event_name(unsigned long code);

class DeviceTable final : public LinkSink {
public:
	// Tells whether the device called name is wireless.
	using WirelessTest = std::function<bool(const std::string &name)>;

	explicit DeviceTable(WirelessTest wireless);
	~DeviceTable() override; // uninstalls itself; frees every record
	DeviceTable(const DeviceTable &) = delete;
	DeviceTable &operator=(const DeviceTable &) = delete;

	void apply(const LinkMessage &msg) override;
	void reconcile(const std::vector<LinkState> &links) override;
	void reclaim() override;

	// What the kernel interface's device functions do (netdevice.h).
	int register_notifier(struct notifier_block *nb);
	int unregister_notifier(struct notifier_block *nb);
	struct net_device *get_by_name(std::string_view name);
	void put(struct net_device *dev);
	struct net_device *bridge_of(const struct net_device *dev);

	// The bridge port with this index, or null. The record stays valid while
	// the caller is inside a ReadSection.
	struct net_device *port_by_ifindex(int ifindex);

	// State, for reports and tests.
	std::vector<std::string> names(); // table order
	int refs(std::string_view name);  // references not yet put, gone devices included
	int departed();                   // removed records not yet freed

	// Make this the table that register_netdevice_notifier, dev_get_by_name
	// and the others use; one table at a time.
	bool install();
	void uninstall();

	struct Rec;

private:
	struct State;
	std::unique_ptr<State> s_;
};

// The host says the device is wireless: /sys/class/net/NAME/wireless or
// /sys/class/net/NAME/phy80211 exists.
bool sysfs_says_wireless(const std::string &name);

} // namespace live
