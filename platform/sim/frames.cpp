// Frames entering the bridge pre-routing hooks of the simulated host.
#include <atomic>

#include "common_hooks.h"
#include "sim/sim.h"
#include "sim_internal.h"

namespace {

// Bytes behind the Ethernet header that injected frames keep in their head.
std::atomic<unsigned int> split_headlen{platform::SKB_ALL_LINEAR};

} // namespace

namespace sim {

unsigned int inject_frame(std::string_view dev, std::span<const u8> frame)
{
	struct net_device *in = find_device(dev);
	if (!in)
		return NF_ACCEPT;
	return platform::nf_enter_bridge_frame(in, frame, split_headlen.load());
}

void split_frames(std::optional<unsigned int> headlen)
{
	split_headlen.store(headlen.value_or(platform::SKB_ALL_LINEAR));
}

int hooks_registered()
{
	return platform::nf_hook_count();
}

} // namespace sim

void sim_internal::reset_frames()
{
	sim::split_frames(std::nullopt);
}
