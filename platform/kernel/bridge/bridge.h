// What the files of the kernel platform's C++ bridge share: the views the
// module sees of kernel objects, built from what the shim reports.
#pragma once

#include "kshim.h"
#include "platform/platform.h"
#include "uapi/dhcp_snp_uapi.h"

namespace kbridge {

// A device as the module sees it, with room for the view of its bridge (a
// port's bridge is valid while the caller's context lasts, as the view is).
struct dev_view {
	struct net_device dev;  // what the module reads
	void *kdev;             // the kernel's device
	struct dev_view *upper; // room for the bridge's view, or null for a bridge
};

struct dev_pair {
	struct dev_view port;   // the device itself
	struct dev_view bridge; // its bridge, filled on request
};

// Fill v from the shim's description of kdev.
void dev_view_fill(struct dev_view *v, void *kdev, const struct kshim_dev_info *info);
// A pair for kdev (port described, bridge slot empty).
void dev_pair_init(struct dev_pair *p, void *kdev);
// The same for a frame's receiving device, from the facts the shim read in
// place: fixed-size copies, nothing zeroed.
void dev_pair_of_frame(struct dev_pair *p, const struct kshim_frame *f);

// The shim's allocation flags for the platform's.
unsigned int gfp(gfp_t flags);

// The index among the family's named groups ("events", "drops") of one of
// the module's group numbers; inline, for the listener check of the drop
// branch.
inline unsigned int genl_group(unsigned int group)
{
	return group == DHCP_SNP_DROPS_GROUP ? KSHIM_GENL_GROUP_DROPS : KSHIM_GENL_GROUP_EVENTS;
}

// Refresh a buffer view's pointers and lengths from its kernel buffer.
void skb_view_sync(struct sk_buff *skb);

} // namespace kbridge
