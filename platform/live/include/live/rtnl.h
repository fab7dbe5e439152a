// Following the links of the daemon's network namespace through rtnetlink.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "live/link_message.h"

namespace live {

// Every link of the namespace, from a dump on a socket of its own; false
// with a reason when the dump failed.
bool dump_links(std::vector<LinkState> &out, std::string &err);

// Subscribes to link changes, hands a first dump to the sink, then passes
// every RTM_NEWLINK and RTM_DELLINK to it from one thread, in order. When
// the kernel reports lost messages (ENOBUFS), a fresh dump is reconciled.
class RtnlWatcher {
public:
	explicit RtnlWatcher(LinkSink &sink);
	~RtnlWatcher(); // stops the thread
	RtnlWatcher(const RtnlWatcher &) = delete;
	RtnlWatcher &operator=(const RtnlWatcher &) = delete;

	bool start(std::string &err);
	void stop();

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

} // namespace live
