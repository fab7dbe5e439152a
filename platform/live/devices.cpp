// The device table: net_device records from link messages, the notifier
// chain, and the device functions of the kernel interface.
#include "live/device_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "common_notifier_chain.h"
#include "live/log.h"
#include "live/read_section.h"
#include "platform/errno.h"

// Only the presence of wireless-extension handlers matters.
struct iw_handler_def {
	int unused;
};

namespace {

constexpr int ENODEV_ = 19;
const struct iw_handler_def wireless_handlers {
	0
};

std::atomic<live::DeviceTable *> installed{nullptr};

} // namespace

struct live::DeviceTable::Rec {
	struct net_device dev {};
	// Written by the notification side only (under rtnl):
	bool up = false;        // IFF_UP as last reported
	int master = 0;         // master ifindex as last reported
	bool is_bridge = false; // the link is a bridge
	// Written under the exclusive lock, read under the shared one:
	Rec *bridge = nullptr;    // the bridge of which it is a port, after its JOIN
	std::atomic<int> refs{0}; // dev_get_by_name references not yet put
	u64 stamp = 0;            // retire stamp, once replaced or removed
};

struct live::DeviceTable::State {
	WirelessTest wireless;
	std::recursive_mutex rtnl;                 // one notification at a time; guards departed
	std::shared_mutex lock;                    // guards records and every Rec::bridge
	std::vector<std::unique_ptr<Rec>> records; // table order
	platform::NotifierChain chain;
	std::vector<std::unique_ptr<Rec>> departed; // unlinked, not yet freed

	Rec *find_ifindex(int ifindex);
	std::unique_ptr<Rec> make_rec(const LinkState &link);
	bool same_device(const Rec &r, const LinkState &link);
	void deliver(unsigned long code, Rec *r);
	void retire(Rec *r, std::unique_ptr<Rec> replacement);
	Rec *replace(Rec *r, const LinkState &link);
	void set_master(Rec *r, int master);
	void adopt_ports(Rec *br);
	void remove(int ifindex);
	void set_bridge(Rec *r, Rec *br);
};

using Rec = live::DeviceTable::Rec;

// Caller holds rtnl (the only writer of the record list).
Rec *live::DeviceTable::State::find_ifindex(int ifindex)
{
	for (auto &r : records)
		if (r->dev.ifindex == ifindex)
			return r.get();
	return nullptr;
}

std::unique_ptr<Rec> live::DeviceTable::State::make_rec(const LinkState &link)
{
	auto r = std::make_unique<Rec>();
	std::memcpy(r->dev.name, link.name.data(),
	            std::min<size_t>(link.name.size(), IFNAMSIZ - 1));
	r->dev.ifindex = link.ifindex;
	r->dev.type = link.type;
	r->dev.addr_len =
	    static_cast<unsigned char>(std::min<size_t>(link.addr.size(), MAX_ADDR_LEN));
	if (r->dev.addr_len)
		std::memcpy(r->dev.dev_addr, link.addr.data(), r->dev.addr_len);
	r->dev.wireless_handlers = wireless && wireless(link.name) ? &wireless_handlers : nullptr;
	r->dev.platform = r.get();
	r->is_bridge = link.is_bridge;
	return r;
}

bool live::DeviceTable::State::same_device(const Rec &r, const LinkState &link)
{
	auto fresh = make_rec(link);
	const struct net_device &a = r.dev;
	const struct net_device &b = fresh->dev;
	return std::memcmp(a.name, b.name, IFNAMSIZ) == 0 && a.type == b.type &&
	       a.addr_len == b.addr_len && std::memcmp(a.dev_addr, b.dev_addr, a.addr_len) == 0 &&
	       (a.wireless_handlers != nullptr) == (b.wireless_handlers != nullptr);
}

// Deliver code about r along the chain. Caller holds rtnl and not lock.
void live::DeviceTable::State::deliver(unsigned long code, Rec *r)
{
	if (!chain.empty())
		live::log(2, "device %s: %s", r->dev.name, live::netdev_event_name(code));
	chain.call(code, &r->dev);
}

void live::DeviceTable::State::set_bridge(Rec *r, Rec *br)
{
	std::unique_lock<std::shared_mutex> guard(lock);
	r->bridge = br;
}

// Unlink r (put replacement in its place, or nothing) and keep it until it
// can be freed. Caller holds rtnl.
void live::DeviceTable::State::retire(Rec *r, std::unique_ptr<Rec> replacement)
{
	Rec *next = replacement.get();
	{
		std::unique_lock<std::shared_mutex> guard(lock);
		auto pos = std::find_if(records.begin(), records.end(),
		                        [r](const auto &p) { return p.get() == r; });
		departed.push_back(std::move(*pos));
		if (replacement)
			*pos = std::move(replacement);
		else
			records.erase(pos);
		for (auto &p : records)
			if (p->bridge == r)
				p->bridge = next;
		r->bridge = nullptr;
	}
	r->stamp = retire_stamp();
}

// A new record for r's link with the new description; r is retired.
Rec *live::DeviceTable::State::replace(Rec *r, const LinkState &link)
{
	auto fresh = make_rec(link);
	Rec *n = fresh.get();
	n->up = r->up;
	n->master = r->master;
	{
		std::shared_lock<std::shared_mutex> guard(lock);
		n->bridge = r->bridge;
	}
	retire(r, std::move(fresh));
	return n;
}

// The master changed or was confirmed: a new bridge master is a JOIN.
void live::DeviceTable::State::set_master(Rec *r, int master)
{
	r->master = master;
	Rec *m = master > 0 ? find_ifindex(master) : nullptr;
	Rec *want = m && m->is_bridge && m != r ? m : nullptr;
	Rec *have;
	{
		std::shared_lock<std::shared_mutex> guard(lock);
		have = r->bridge;
	}
	if (want == have)
		return;
	// Moving to another bridge leaves the old one first; the JOIN is
	// announced while the device is no port yet.
	if (want) {
		if (have)
			set_bridge(r, nullptr);
		deliver(NETDEV_JOIN, r);
	}
	set_bridge(r, want);
}

// Links that named br as master before br was known as a bridge.
void live::DeviceTable::State::adopt_ports(Rec *br)
{
	std::vector<Rec *> waiting;
	{
		std::shared_lock<std::shared_mutex> guard(lock);
		for (auto &p : records)
			if (p.get() != br && p->master == br->dev.ifindex && p->bridge != br)
				waiting.push_back(p.get());
	}
	for (Rec *p : waiting) {
		deliver(NETDEV_JOIN, p);
		set_bridge(p, br);
	}
}

void live::DeviceTable::State::remove(int ifindex)
{
	Rec *r = find_ifindex(ifindex);
	if (!r)
		return;
	deliver(NETDEV_UNREGISTER, r);
	retire(r, nullptr);
}

namespace live {

DeviceTable::DeviceTable(WirelessTest wireless) : s_(std::make_unique<State>())
{
	s_->wireless = std::move(wireless);
}

DeviceTable::~DeviceTable()
{
	uninstall();
}

void DeviceTable::apply(const LinkMessage &msg)
{
	State &s = *s_;
	std::lock_guard<std::recursive_mutex> rtnl(s.rtnl);
	const LinkState &link = msg.link;
	if (msg.removed) {
		s.remove(link.ifindex);
		return;
	}
	Rec *r = s.find_ifindex(link.ifindex);
	if (!r) {
		auto fresh = s.make_rec(link);
		r = fresh.get();
		{
			std::unique_lock<std::shared_mutex> guard(s.lock);
			s.records.push_back(std::move(fresh));
		}
		s.deliver(NETDEV_REGISTER, r);
	} else if (!s.same_device(*r, link)) {
		r = s.replace(r, link);
	}
	r->is_bridge = link.is_bridge;
	s.set_master(r, link.master);
	if (link.up && !r->up) {
		r->up = true;
		s.deliver(NETDEV_UP, r);
	}
	r->up = link.up;
	if (r->is_bridge)
		s.adopt_ports(r);
}

void DeviceTable::reconcile(const std::vector<LinkState> &links)
{
	State &s = *s_;
	std::lock_guard<std::recursive_mutex> rtnl(s.rtnl);
	// Removals first: a name may have moved to a new link meanwhile.
	std::vector<int> gone;
	for (auto &r : s.records) {
		int ifindex = r->dev.ifindex;
		if (std::none_of(links.begin(), links.end(),
		                 [ifindex](const LinkState &l) { return l.ifindex == ifindex; }))
			gone.push_back(ifindex);
	}
	for (int ifindex : gone)
		s.remove(ifindex);
	for (const LinkState &link : links)
		apply(LinkMessage{false, link});
}

void DeviceTable::reclaim()
{
	State &s = *s_;
	std::lock_guard<std::recursive_mutex> rtnl(s.rtnl);
	std::erase_if(s.departed, [](const std::unique_ptr<Rec> &r) {
		return r->refs.load() == 0 && quiescent_since(r->stamp);
	});
}

int DeviceTable::register_notifier(struct notifier_block *nb)
{
	State &s = *s_;
	std::lock_guard<std::recursive_mutex> rtnl(s.rtnl);
	if (int err = s.chain.add(nb))
		return err;
	std::vector<std::pair<Rec *, bool>> replay;
	{
		std::shared_lock<std::shared_mutex> guard(s.lock);
		for (auto &r : s.records)
			replay.emplace_back(r.get(), r->up);
	}
	for (auto [r, up] : replay) {
		live::log(2, "device %s: REGISTER (replayed)", r->dev.name);
		nb->notifier_call(nb, NETDEV_REGISTER, &r->dev);
		if (up) {
			live::log(2, "device %s: UP (replayed)", r->dev.name);
			nb->notifier_call(nb, NETDEV_UP, &r->dev);
		}
	}
	return 0;
}

int DeviceTable::unregister_notifier(struct notifier_block *nb)
{
	State &s = *s_;
	std::lock_guard<std::recursive_mutex> rtnl(s.rtnl);
	return s.chain.remove(nb);
}

struct net_device *DeviceTable::get_by_name(std::string_view name)
{
	std::shared_lock<std::shared_mutex> guard(s_->lock);
	for (auto &r : s_->records) {
		if (std::string_view(r->dev.name, strnlen(r->dev.name, IFNAMSIZ)) == name) {
			r->refs.fetch_add(1);
			return &r->dev;
		}
	}
	return nullptr;
}

void DeviceTable::put(struct net_device *dev)
{
	if (!dev)
		return;
	auto *r = static_cast<Rec *>(dev->platform);
	int refs = r->refs.load();
	do {
		if (refs == 0) {
			std::fprintf(stderr, "dev_put: device '%.*s' has no reference to put\n",
			             IFNAMSIZ, dev->name);
			return;
		}
	} while (!r->refs.compare_exchange_weak(refs, refs - 1));
}

struct net_device *DeviceTable::bridge_of(const struct net_device *dev)
{
	if (!dev || !dev->platform)
		return nullptr;
	auto *r = static_cast<const Rec *>(dev->platform);
	std::shared_lock<std::shared_mutex> guard(s_->lock);
	return r->bridge ? &r->bridge->dev : nullptr;
}

struct net_device *DeviceTable::port_by_ifindex(int ifindex)
{
	std::shared_lock<std::shared_mutex> guard(s_->lock);
	for (auto &r : s_->records)
		if (r->dev.ifindex == ifindex)
			return r->bridge ? &r->dev : nullptr;
	return nullptr;
}

std::vector<std::string> DeviceTable::names()
{
	std::vector<std::string> out;
	std::shared_lock<std::shared_mutex> guard(s_->lock);
	for (auto &r : s_->records)
		out.emplace_back(r->dev.name, strnlen(r->dev.name, IFNAMSIZ));
	return out;
}

int DeviceTable::refs(std::string_view name)
{
	State &s = *s_;
	std::lock_guard<std::recursive_mutex> rtnl(s.rtnl);
	int n = 0;
	auto count = [&n, name](const std::unique_ptr<Rec> &r) {
		if (std::string_view(r->dev.name, strnlen(r->dev.name, IFNAMSIZ)) == name)
			n += r->refs.load();
	};
	std::for_each(s.records.begin(), s.records.end(), count);
	std::for_each(s.departed.begin(), s.departed.end(), count);
	return n;
}

int DeviceTable::departed()
{
	std::lock_guard<std::recursive_mutex> rtnl(s_->rtnl);
	return static_cast<int>(s_->departed.size());
}

bool DeviceTable::install()
{
	DeviceTable *expected = nullptr;
	return installed.compare_exchange_strong(expected, this);
}

void DeviceTable::uninstall()
{
	DeviceTable *self = this;
	installed.compare_exchange_strong(self, nullptr);
}

bool sysfs_says_wireless(const std::string &name)
{
	if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
		return false;
	struct stat st;
	std::string base = "/sys/class/net/" + name;
	return stat((base + "/wireless").c_str(), &st) == 0 ||
	       stat((base + "/phy80211").c_str(), &st) == 0;
}

} // namespace live

int register_netdevice_notifier(struct notifier_block *nb)
{
	live::DeviceTable *t = installed.load();
	return t ? t->register_notifier(nb) : -ENODEV_;
}

int unregister_netdevice_notifier(struct notifier_block *nb)
{
	live::DeviceTable *t = installed.load();
	return t ? t->unregister_notifier(nb) : -ENOENT;
}

struct net_device *dev_get_by_name(struct net *net, const char *name)
{
	(void)net;
	live::DeviceTable *t = installed.load();
	if (!t || !name)
		return nullptr;
	return t->get_by_name(std::string_view(name, strnlen(name, IFNAMSIZ)));
}

void dev_put(struct net_device *dev)
{
	if (live::DeviceTable *t = installed.load())
		t->put(dev);
}

struct net_device *br_get_br_dev_by_dev(const struct net_device *dev)
{
	live::DeviceTable *t = installed.load();
	return t ? t->bridge_of(dev) : nullptr;
}

const char *live::netdev_event_name(unsigned long code)
{
	switch (code) {
	case NETDEV_UP:
		return "UP";
	case NETDEV_REGISTER:
		return "REGISTER";
	case NETDEV_UNREGISTER:
		return "UNREGISTER";
	case NETDEV_JOIN:
		return "JOIN";
	default:
		return "?";
	}
}
