// Frames entering the bridge pre-routing hooks of the simulated host.
#include <cstring>

#include "common_alloc.h"
#include "common_hooks.h"
#include "sim/sim.h"

namespace sim {

unsigned int inject_frame(std::string_view dev, std::span<const u8> frame)
{
	struct net_device *in = find_device(dev);
	if (!in)
		return NF_ACCEPT;
	struct sk_buff *skb = platform::alloc_platform_skb(static_cast<unsigned int>(frame.size()));
	if (!skb)
		return NF_ACCEPT;
	if (!frame.empty())
		std::memcpy(skb_put(skb, static_cast<unsigned int>(frame.size())), frame.data(),
		            frame.size());
	skb->mac_header = skb->head;
	if (frame.size() >= ETH_HLEN) {
		std::memcpy(&skb->protocol, skb->head + 12, sizeof skb->protocol);
		skb->network_header = skb->head + ETH_HLEN;
		skb->data = skb->network_header;
		skb->len = static_cast<unsigned int>(frame.size() - ETH_HLEN);
	}
	skb->dev = in;
	unsigned int verdict =
	    platform::nf_run_hooks(NFPROTO_BRIDGE, NF_BR_PRE_ROUTING, skb, in, nullptr);
	kfree_skb(skb);
	return verdict;
}

int hooks_registered()
{
	return platform::nf_hook_count();
}

} // namespace sim
