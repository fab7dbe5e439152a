// Frames entering the bridge pre-routing hooks of the simulated host.
#include "common_hooks.h"
#include "sim/sim.h"

namespace sim {

unsigned int inject_frame(std::string_view dev, std::span<const u8> frame)
{
	struct net_device *in = find_device(dev);
	if (!in)
		return NF_ACCEPT;
	return platform::nf_enter_bridge_frame(in, frame);
}

int hooks_registered()
{
	return platform::nf_hook_count();
}

} // namespace sim
