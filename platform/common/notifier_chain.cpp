// The notifier chain shared by the simulated and the live platform.
#include "common_notifier_chain.h"

#include <algorithm>

#include "platform/errno.h"

namespace platform {

// Keeps notifier blocks sorted by falling priority and calls them in that order. The list holds
// the callers' pointers and is guarded by mutex_, which is not held while callbacks run.
int NotifierChain::add(struct notifier_block *nb)
{
	std::lock_guard<std::mutex> guard(mutex_);
	if (std::find(blocks_.begin(), blocks_.end(), nb) != blocks_.end())
		return -EEXIST;
	// Equal priorities keep their order of arrival: a new 5 added to 10, 5, 1 goes behind the old
	// 5.
	auto pos = std::find_if(blocks_.begin(), blocks_.end(),
	                        [nb](const auto *b) { return nb->priority > b->priority; });
	blocks_.insert(pos, nb);
	return 0;
}

int NotifierChain::remove(struct notifier_block *nb)
{
	std::lock_guard<std::mutex> guard(mutex_);
	auto pos = std::find(blocks_.begin(), blocks_.end(), nb);
	if (pos == blocks_.end())
		return -ENOENT;
	blocks_.erase(pos);
	return 0;
}

int NotifierChain::call(unsigned long event, void *ptr)
{
	std::vector<struct notifier_block *> now;
	{
		std::lock_guard<std::mutex> guard(mutex_);
		// Callbacks work from this copy, so they may add or remove blocks; such changes count from
		// the next call.
		now = blocks_;
	}
	int ret = NOTIFY_DONE;
	for (struct notifier_block *nb : now) {
		ret = nb->notifier_call(nb, event, ptr);
		if (ret & NOTIFY_STOP_MASK)
			break;
	}
	// The result of the last block called, or NOTIFY_DONE for an empty chain.
	return ret;
}

bool NotifierChain::empty()
{
	std::lock_guard<std::mutex> guard(mutex_);
	return blocks_.empty();
}

void NotifierChain::clear()
{
	std::lock_guard<std::mutex> guard(mutex_);
	blocks_.clear();
}

} // namespace platform
