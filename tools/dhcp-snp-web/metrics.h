// GET /metrics: the module's state in the Prometheus text format (version
// 0.0.4), for a monitoring system to scrape.
#pragma once

#include <cstdint>
#include <string>

#include "control_files.h"

namespace web {

// What the server's own event listener counted.
struct EventCounts {
	std::uint64_t received = 0;
	// Times the kernel dropped events for the listener (its queue was full).
	std::uint64_t losses = 0;
};

// Bindings by type, the dynamic bindings against the module's limit,
// servers by trust, the listener's events; s from the module's dump.
std::string metrics_text(const ctlfiles::Snapshot &s, const EventCounts &events);

} // namespace web
