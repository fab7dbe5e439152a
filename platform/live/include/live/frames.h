// Frames entering the bridge pre-routing hooks of the live host, and the
// verdicts the hooks gave, counted per device. User space cannot drop a
// frame: a dropped frame has been bridged all the same and is only counted.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "live/device_table.h"

namespace live {

struct VerdictCount {
	int ifindex = 0;
	std::string device; // its name when last counted
	std::uint64_t accepted = 0;
	std::uint64_t dropped = 0;
};

class FrameService {
public:
	explicit FrameService(DeviceTable &devices);
	~FrameService(); // stops the workers
	FrameService(const FrameService &) = delete;
	FrameService &operator=(const FrameService &) = delete;

	// Capture on every device with workers threads (0: one per processor).
	bool start(unsigned workers, std::string &err);
	void stop();
	unsigned workers() const;

	// What a worker does with a frame received on the device with index
	// ifindex: skipped (false) unless that device is a bridge port; else it
	// enters the hooks as an sk_buff and the verdict is counted.
	bool enter(unsigned worker, int ifindex, std::span<const std::uint8_t> frame);

	// Counts per device, by interface index.
	std::vector<VerdictCount> counts() const;
	// Frames the capture lost because a worker fell behind.
	std::uint64_t frames_lost();

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

// "verdicts: NAME accepted N dropped M" lines, one per device counted, or
// one line saying that no frame was counted; then, when frames were lost,
// "capture: N frames lost (the workers fell behind)".
std::string format_verdicts(const std::vector<VerdictCount> &counts, std::uint64_t lost = 0);

} // namespace live
