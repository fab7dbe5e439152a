// The network-device notifier chain of one platform: its blocks in priority
// order and the delivery of one notification along it. Each platform owns
// one chain and decides when to deliver (both do it under their rtnl mutex,
// one notification at a time, with their device records unlocked) and what
// to replay to a block that registers.
#pragma once

#include <mutex>
#include <vector>

#include "platform/netdevice.h"

namespace platform {

class NotifierChain {
public:
	// Link nb: after every block of its priority or higher, before the lower
	// ones. 0, or -EEXIST when it is linked already.
	int add(struct notifier_block *nb);
	// Unlink nb: 0, or -ENOENT when it is not linked.
	int remove(struct notifier_block *nb);
	// Call the blocks linked now, in order, with event and ptr, until one
	// returns a result with NOTIFY_STOP_MASK; the chain is not locked while
	// they run, so a block may look devices up or unlink itself. The last
	// block's result, or NOTIFY_DONE when none ran.
	int call(unsigned long event, void *ptr);
	bool empty();
	void clear();

private:
	std::mutex mutex_;                            // guards blocks_
	std::vector<struct notifier_block *> blocks_; // highest priority first
};

} // namespace platform
