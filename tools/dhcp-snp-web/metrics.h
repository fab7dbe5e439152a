// GET /metrics: the module's state in the Prometheus text format (version
// 0.0.4), for a monitoring system to scrape.
#pragma once

#include <cstdint>
#include <string>

#include "control_files.h"
#include "drops.h"

namespace web {

// What the server's own event listener counted.
struct EventCounts {
	std::uint64_t received = 0;
	// Times the kernel dropped events for the listener (its queue was full).
	std::uint64_t losses = 0;
};

// Bindings by type, the dynamic bindings against the module's limit,
// servers by trust, the listener's events; s from the module's dump. With
// the module's drop counters (null: none could be read) also the drops by
// port and reason, the drop reports sent, held back and lost, the events
// the module lost, and the offenders and rogue servers it keeps.
std::string metrics_text(const ctlfiles::Snapshot &s, const EventCounts &events,
                         const nlformat::DropCounters *drops = nullptr);

} // namespace web
