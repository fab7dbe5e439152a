// Network devices, bridges and the device notifier chain of the simulated host.
//
// Notifications are delivered one at a time (under the rtnl mutex, as the
// kernel holds its rtnl lock), with the device table unlocked, so that the
// notifier may look devices up.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common_notifier_chain.h"
#include "sim/sim.h"
#include "sim_internal.h"

// Only the presence of wireless-extension handlers matters.
struct iw_handler_def {
	int unused;
};

struct net init_net = {&sim_internal::genl_kernel_sock};

namespace {

const struct iw_handler_def wireless_handlers {
	0
};

// dev.platform points back to this record, which lets dev_put() and br_get_br_dev_by_dev() reach
// it without a lookup. Records are held by unique_ptr, so their addresses survive growth of the
// list and the move to departed.
struct DeviceRec {
	struct net_device dev {};
	bool up = false;
	DeviceRec *master = nullptr; // the bridge of which this device is a port
	int refs = 0;                // taken by dev_get_by_name, not put
};

// Recursive so that a notifier may call back into functions that take it. Where both locks are
// needed, this one is taken before dev_mutex.
std::recursive_mutex rtnl_mutex;                               // one notification at a time
platform::NotifierChain &chain = *new platform::NotifierChain; // never destroyed
std::mutex dev_mutex;                                          // guards everything below
// Never destroyed, so that a frame on another thread at exit finds them intact.
using DeviceList = std::vector<std::unique_ptr<DeviceRec>>;
DeviceList &devices = *new DeviceList;  // registration order
DeviceList &departed = *new DeviceList; // unregistered; kept for late references
// Error for the next notifier registration, used once; 0 means none.
int notifier_failure = 0;

bool valid_name(std::string_view name)
{
	// A name must leave room for its NUL: with IFNAMSIZ at 16, 15 characters pass and 16 do not.
	// set_name() copies without a check of its own and relies on this.
	if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..")
		return false;
	return std::none_of(name.begin(), name.end(), [](char c) {
		return c == '/' || c == ':' || c == '\0' ||
		       kernel::isspace(static_cast<unsigned char>(c));
	});
}

void set_name(struct net_device *dev, std::string_view name)
{
	// Clearing first removes the old tail: writing "br1" over "bridge0" would otherwise leave
	// "br1dge0".
	std::memset(dev->name, 0, sizeof dev->name);
	std::memcpy(dev->name, name.data(), name.size());
}

// Caller holds dev_mutex. Departed devices are not searched, so their names are free for reuse.
DeviceRec *find_locked(std::string_view name)
{
	for (auto &d : devices)
		if (name == d->dev.name)
			return d.get();
	return nullptr;
}

bool ifindex_taken_locked(int ifindex)
{
	return std::any_of(devices.begin(), devices.end(),
	                   [ifindex](const auto &d) { return d->dev.ifindex == ifindex; });
}

// The lock is released before the pointer is returned. unregister_device() and notify() hold
// rtnl_mutex around the call and the delivery, which keeps other threads from unregistering the
// device meanwhile.
DeviceRec *find(std::string_view name)
{
	std::lock_guard<std::mutex> guard(dev_mutex);
	return find_locked(name);
}

// Deliver code about dev along the chain. Caller holds rtnl_mutex, not
// dev_mutex.
void deliver(unsigned long code, struct net_device *dev)
{
	chain.call(code, dev);
}

} // namespace

int register_netdevice_notifier(struct notifier_block *nb)
{
	std::lock_guard<std::recursive_mutex> rtnl(rtnl_mutex);
	// Copied under dev_mutex and replayed after it is released, because the notifier may look
	// devices up and would deadlock on that lock. rtnl_mutex stays held, so no other thread's
	// notification slips in between.
	std::vector<std::pair<struct net_device *, bool>> replay;
	{
		std::lock_guard<std::mutex> guard(dev_mutex);
		if (notifier_failure) {
			int err = notifier_failure;
			notifier_failure = 0;
			return err;
		}
		if (int err = chain.add(nb))
			return err;
		for (auto &d : devices)
			replay.emplace_back(&d->dev, d->up);
	}
	// Only the new notifier is called, as earlier ones already know these devices. With eth0 up
	// and eth1 down it receives REGISTER and UP for eth0, then REGISTER for eth1.
	for (auto [dev, up] : replay) {
		nb->notifier_call(nb, NETDEV_REGISTER, dev);
		if (up)
			nb->notifier_call(nb, NETDEV_UP, dev);
	}
	return 0;
}

int unregister_netdevice_notifier(struct notifier_block *nb)
{
	std::lock_guard<std::recursive_mutex> rtnl(rtnl_mutex);
	return chain.remove(nb);
}

struct net_device *dev_get_by_name(struct net *net, const char *name)
{
	(void)net;
	if (!name)
		return nullptr;
	std::lock_guard<std::mutex> guard(dev_mutex);
	// The bound stops the scan of a name without a NUL; at IFNAMSIZ characters it matches no
	// device, since stored names are shorter.
	DeviceRec *d = find_locked(std::string_view(name, strnlen(name, IFNAMSIZ)));
	if (!d)
		return nullptr;
	// The count does not hold up unregistration. The pointer stays valid because unregistered
	// records are kept in departed until reset_devices().
	++d->refs;
	return &d->dev;
}

void dev_put(struct net_device *dev)
{
	if (!dev)
		return;
	auto *d = static_cast<DeviceRec *>(dev->platform);
	std::lock_guard<std::mutex> guard(dev_mutex);
	if (d->refs == 0) {
		std::fprintf(stderr, "dev_put: device '%.*s' has no reference to put\n", IFNAMSIZ,
		             dev->name);
		return;
	}
	--d->refs;
}

// Takes no reference on the bridge, so the result must not be passed to dev_put().
struct net_device *br_get_br_dev_by_dev(const struct net_device *dev)
{
	if (!dev)
		return nullptr;
	auto *d = static_cast<const DeviceRec *>(dev->platform);
	std::lock_guard<std::mutex> guard(dev_mutex);
	return d->master ? &d->master->dev : nullptr;
}

namespace sim {

int add_device(const DeviceSpec &desc)
{
	if (!valid_name(desc.name) || desc.ifindex < 0 || desc.addr_len > MAX_ADDR_LEN)
		return -EINVAL;
	std::lock_guard<std::recursive_mutex> rtnl(rtnl_mutex);
	DeviceRec *rec;
	{
		std::lock_guard<std::mutex> guard(dev_mutex);
		if (find_locked(desc.name))
			return -EEXIST;
		int ifindex = desc.ifindex;
		if (ifindex > 0 && ifindex_taken_locked(ifindex))
			return -EEXIST;
		// Picks the lowest free number: with 1, 2 and 4 in use the device gets 3. Numbers of
		// departed devices can be given out again.
		if (ifindex == 0)
			for (ifindex = 1; ifindex_taken_locked(ifindex); ++ifindex) {
			}
		auto d = std::make_unique<DeviceRec>();
		set_name(&d->dev, desc.name);
		d->dev.ifindex = ifindex;
		d->dev.type = desc.type;
		d->dev.addr_len = desc.addr_len;
		std::memcpy(d->dev.dev_addr, desc.mac.data(), desc.mac.size());
		d->dev.wireless_handlers = desc.wireless ? &wireless_handlers : nullptr;
		d->dev.platform = d.get();
		rec = d.get();
		devices.push_back(std::move(d));
	}
	// Sent after the record is in the table and dev_mutex is released, so the notifier can find
	// the device by name.
	deliver(NETDEV_REGISTER, &rec->dev);
	return 0;
}

int set_up(std::string_view name)
{
	std::lock_guard<std::recursive_mutex> rtnl(rtnl_mutex);
	DeviceRec *d;
	{
		std::lock_guard<std::mutex> guard(dev_mutex);
		d = find_locked(name);
		if (!d)
			return -ENOENT;
		if (d->up)
			return 0; // already up: the kernel announces nothing
		d->up = true;
	}
	deliver(NETDEV_UP, &d->dev);
	return 0;
}

int join_bridge(std::string_view name, std::string_view br)
{
	std::lock_guard<std::recursive_mutex> rtnl(rtnl_mutex);
	DeviceRec *port;
	DeviceRec *bridge;
	{
		std::lock_guard<std::mutex> guard(dev_mutex);
		port = find_locked(name);
		bridge = find_locked(br);
		if (!port || !bridge)
			return -ENOENT;
		if (port == bridge)
			return -EINVAL;
		if (port->master)
			return -EBUSY;
	}
	// Announced while the device is not yet a port.
	deliver(NETDEV_JOIN, &port->dev);
	// dev_mutex was released for the delivery, so a notifier asking for the port's bridge during
	// NETDEV_JOIN still gets null.
	std::lock_guard<std::mutex> guard(dev_mutex);
	port->master = bridge;
	return 0;
}

// Announces nothing, so it does without rtnl_mutex.
int leave_bridge(std::string_view name)
{
	std::lock_guard<std::mutex> guard(dev_mutex);
	DeviceRec *d = find_locked(name);
	if (!d)
		return -ENOENT;
	if (!d->master)
		return -EINVAL;
	d->master = nullptr;
	return 0;
}

int unregister_device(std::string_view name)
{
	std::lock_guard<std::recursive_mutex> rtnl(rtnl_mutex);
	DeviceRec *d = find(name);
	if (!d)
		return -ENOENT;
	// Delivered while the device is still listed, so the notifier can look it up and put its
	// references.
	deliver(NETDEV_UNREGISTER, &d->dev);
	std::lock_guard<std::mutex> guard(dev_mutex);
	// The position is searched for after the delivery, since a notifier that changed the list
	// would have invalidated an earlier iterator.
	auto pos = std::find_if(devices.begin(), devices.end(),
	                        [d](const auto &p) { return p.get() == d; });
	departed.push_back(std::move(*pos));
	devices.erase(pos);
	d->master = nullptr;
	// Ports of a departing bridge become free; otherwise they would go on naming it as their
	// master.
	for (auto &other : devices)
		if (other->master == d)
			other->master = nullptr;
	return 0;
}

int rename_device(std::string_view name, std::string_view new_name)
{
	if (!valid_name(new_name))
		return -EINVAL;
	std::lock_guard<std::recursive_mutex> rtnl(rtnl_mutex);
	std::lock_guard<std::mutex> guard(dev_mutex);
	DeviceRec *d = find_locked(name);
	if (!d)
		return -ENOENT;
	// Must precede the search below, which would find the device itself and return -EEXIST.
	if (name == new_name)
		return 0;
	if (find_locked(new_name))
		return -EEXIST;
	set_name(&d->dev, new_name);
	return 0;
}

// Sends the code without changing the record: NETDEV_UP sent this way leaves up as it was.
int notify(std::string_view name, unsigned long code)
{
	std::lock_guard<std::recursive_mutex> rtnl(rtnl_mutex);
	DeviceRec *d = find(name);
	if (!d)
		return -ENOENT;
	deliver(code, &d->dev);
	return 0;
}

struct net_device *find_device(std::string_view name)
{
	DeviceRec *d = find(name);
	return d ? &d->dev : nullptr;
}

int device_refs(std::string_view name)
{
	std::lock_guard<std::mutex> guard(dev_mutex);
	if (DeviceRec *d = find_locked(name))
		return d->refs;
	// Walks backwards so that, of several departed devices with one name, the latest unregistered
	// one answers.
	for (auto it = departed.rbegin(); it != departed.rend(); ++it)
		if (name == (*it)->dev.name)
			return (*it)->refs;
	return 0;
}

bool notifier_registered()
{
	return sim_internal::notifier_chain_nonempty();
}

void fail_notifier(int err)
{
	std::lock_guard<std::mutex> guard(dev_mutex);
	notifier_failure = err;
}

} // namespace sim

bool sim_internal::notifier_chain_nonempty()
{
	return !chain.empty();
}

void sim_internal::clear_device_failures()
{
	std::lock_guard<std::mutex> guard(dev_mutex);
	notifier_failure = 0;
}

// Frees the records without announcing anything, so device pointers obtained earlier are invalid
// afterwards, including those of departed devices.
void sim_internal::reset_devices()
{
	std::lock_guard<std::recursive_mutex> rtnl(rtnl_mutex);
	std::lock_guard<std::mutex> guard(dev_mutex);
	devices.clear();
	departed.clear();
	chain.clear();
	notifier_failure = 0;
}
