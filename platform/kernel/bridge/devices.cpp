// Devices, the device notifier and device lookups: views of the kernel's
// net_device, made for the call that needs them.
#include <cstring>

#include "bridge.h"

// The module's view of the initial namespace; the shim works on the real one.
struct net init_net = {nullptr};

namespace {

// Present on the views of wireless devices: the module only tests for it.
const char wireless_marker = 0;

} // namespace

// Every field of a view, each written once.
static void dev_view_set(struct kbridge::dev_view *v, void *kdev, const char *name, int ifindex,
                         unsigned short type, unsigned char addr_len, const unsigned char *addr,
                         int wireless)
{
	std::memcpy(v->dev.name, name, IFNAMSIZ);
	v->dev.ifindex = ifindex;
	v->dev.type = type;
	v->dev.addr_len = addr_len;
	std::memcpy(v->dev.dev_addr, addr, MAX_ADDR_LEN);
	v->dev.wireless_handlers =
	    wireless ? reinterpret_cast<const struct iw_handler_def *>(&wireless_marker) : nullptr;
	v->dev.platform = v;
	v->kdev = kdev;
}

void kbridge::dev_view_fill(struct dev_view *v, void *kdev, const struct kshim_dev_info *info)
{
	dev_view_set(v, kdev, info->name, info->ifindex, info->type, info->addr_len, info->addr,
	             info->wireless);
}

// The bridge slot of a pair stays empty until br_get_br_dev_by_dev fills it.
static void dev_pair_link(struct kbridge::dev_pair *p)
{
	p->port.upper = &p->bridge;
	p->bridge.upper = nullptr;
	p->bridge.kdev = nullptr;
}

void kbridge::dev_pair_init(struct dev_pair *p, void *kdev)
{
	struct kshim_dev_info info;

	kshim_dev_describe(kdev, &info);
	dev_view_fill(&p->port, kdev, &info);
	dev_pair_link(p);
}

void kbridge::dev_pair_of_frame(struct dev_pair *p, const struct kshim_frame *f)
{
	dev_view_set(&p->port, f->dev, f->dev_name, f->ifindex, f->dev_type, f->addr_len,
	             f->dev_addr, f->wireless);
	dev_pair_link(p);
}

int register_netdevice_notifier(struct notifier_block *nb)
{
	void *handle = nullptr;
	int err = kshim_notifier_register(nb, &handle);

	if (err == 0)
		nb->next = static_cast<struct notifier_block *>(handle);
	return err;
}

int unregister_netdevice_notifier(struct notifier_block *nb)
{
	if (nb->next)
		kshim_notifier_unregister(nb->next);
	nb->next = nullptr;
	return 0;
}

extern "C" int dhcp_snp_kb_netdev_event(void *cookie, unsigned long event, void *kdev)
{
	struct notifier_block *nb = static_cast<struct notifier_block *>(cookie);
	struct kbridge::dev_pair pair;

	kbridge::dev_pair_init(&pair, kdev);
	return nb->notifier_call(nb, event, &pair.port.dev);
}

struct net_device *dev_get_by_name(struct net *net, const char *name)
{
	struct kbridge::dev_pair *pair;
	void *kdev;

	(void)net; // the module lives in the initial namespace only
	kdev = kshim_dev_get_by_name(name);
	if (!kdev)
		return nullptr;
	// The view lives until dev_put; without memory the device is not found.
	pair =
	    static_cast<struct kbridge::dev_pair *>(kshim_kmalloc(sizeof(*pair), KSHIM_GFP_NOWARN));
	if (!pair) {
		kshim_dev_put(kdev);
		return nullptr;
	}
	kbridge::dev_pair_init(pair, kdev);
	return &pair->port.dev;
}

void dev_put(struct net_device *dev)
{
	struct kbridge::dev_view *v;

	if (!dev)
		return;
	v = static_cast<struct kbridge::dev_view *>(dev->platform);
	kshim_dev_put(v->kdev);
	kshim_kfree(v); // the port view starts its pair
}

struct net_device *br_get_br_dev_by_dev(const struct net_device *dev)
{
	struct kbridge::dev_view *v = static_cast<struct kbridge::dev_view *>(dev->platform);
	struct kshim_dev_info info;

	if (!v || !v->upper || !v->kdev || !kshim_dev_bridge(v->kdev, &info))
		return nullptr;
	kbridge::dev_view_fill(v->upper, nullptr, &info);
	v->upper->upper = nullptr;
	return &v->upper->dev;
}
