// Received frames into the bridge hooks, as sk_buffs built the way the
// simulated platform builds them, with the verdicts counted per device.
#include "live/frames.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <unistd.h>

#include "common_alloc.h"
#include "common_hooks.h"
#include "live/packet_ring.h"
#include "live/read_section.h"
#include "platform/netfilter.h"
#include "platform/packet.h"
#include "platform/skbuff.h"

namespace {

// One worker's counts; its own lock is only contended by a report.
struct WorkerCounts {
	std::mutex mutex;
	// Keyed by ifindex, so a device keeps its counts when it is renamed.
	std::map<int, live::VerdictCount> by_ifindex;
};

} // namespace

struct live::FrameService::Impl {
	DeviceTable &devices;
	PacketCapture capture;
	// One slot per worker, sized before the workers start; slot 0 also
	// serves callers that are not workers.
	std::vector<std::unique_ptr<WorkerCounts>> counts;

	explicit Impl(DeviceTable &d) : devices(d)
	{
		// Slot 0 exists from construction on, which keeps the fallback in slot() a valid index
		// even before start().
		counts.push_back(std::make_unique<WorkerCounts>());
	}
	WorkerCounts &slot(unsigned worker);
	void count(unsigned worker, const struct net_device *dev, unsigned int verdict);
};

WorkerCounts &live::FrameService::Impl::slot(unsigned worker)
{
	// With 4 slots, worker 3 gets its own and worker 7 shares slot 0.
	return *counts[worker < counts.size() ? worker : 0];
}

void live::FrameService::Impl::count(unsigned worker, const struct net_device *dev,
                                     unsigned int verdict)
{
	WorkerCounts &c = slot(worker);
	std::lock_guard<std::mutex> guard(c.mutex);
	VerdictCount &v = c.by_ifindex[dev->ifindex];
	v.ifindex = dev->ifindex;
	size_t len = strnlen(dev->name, IFNAMSIZ);
	// The name is compared first so that the string is rewritten only for a new entry or after a
	// rename, not for every frame.
	if (v.device.size() != len || std::memcmp(v.device.data(), dev->name, len) != 0)
		v.device.assign(dev->name, len);
	// Any verdict other than NF_DROP counts as accepted.
	if (verdict == NF_DROP)
		++v.dropped;
	else
		++v.accepted;
}

namespace live {

FrameService::FrameService(DeviceTable &devices) : impl_(std::make_unique<Impl>(devices)) {}

FrameService::~FrameService()
{
	stop();
}

bool FrameService::start(unsigned workers, std::string &err)
{
	Impl &s = *impl_;
	if (workers == 0) {
		// sysconf returns -1 on failure; one worker is then used.
		long n = sysconf(_SC_NPROCESSORS_ONLN);
		workers = n > 0 ? static_cast<unsigned>(n) : 1;
	}
	// Slots are added only while the capture has no workers: slot() reads the vector without a
	// lock, and push_back may move its storage. Slots are never removed, so earlier counts survive
	// a restart.
	if (s.capture.workers() == 0)
		while (s.counts.size() < workers)
			s.counts.push_back(std::make_unique<WorkerCounts>());
	return s.capture.start(
	    workers,
	    [this](unsigned worker, int ifindex, std::span<const std::uint8_t> frame) {
		    enter(worker, ifindex, frame);
	    },
	    err);
}

void FrameService::stop()
{
	impl_->capture.stop();
}

unsigned FrameService::workers() const
{
	return impl_->capture.workers();
}

bool FrameService::enter(unsigned worker, int ifindex, std::span<const std::uint8_t> frame)
{
	Impl &s = *impl_;
	ReadSection section; // keeps the device record while the hooks use it
	// The lookup must come after the section opens, and count() must run before it closes, because
	// it still reads the device's name and ifindex. A device that is no bridge port gives null:
	// its frame meets no hook and is not counted.
	struct net_device *in = s.devices.port_by_ifindex(ifindex);
	if (!in)
		return false;
	unsigned int verdict = platform::nf_enter_bridge_frame(in, frame);
	s.count(worker, in, verdict);
	return true;
}

std::vector<VerdictCount> FrameService::counts() const
{
	std::map<int, VerdictCount> merged;
	for (auto &c : impl_->counts) {
		// Slots are locked one at a time, so the totals are no single snapshot while workers run.
		// Accepted counts of 3 and 2 for one ifindex in two slots merge to 5.
		std::lock_guard<std::mutex> g(c->mutex);
		for (auto &[ifindex, v] : c->by_ifindex) {
			VerdictCount &m = merged[ifindex];
			m.ifindex = ifindex;
			// The last slot holding this ifindex supplies the name, which may be the old one if
			// that worker has seen no frame since a rename.
			m.device = v.device;
			m.accepted += v.accepted;
			m.dropped += v.dropped;
		}
	}
	std::vector<VerdictCount> out;
	// Map order makes the result ascend by ifindex.
	for (auto &entry : merged)
		out.push_back(entry.second);
	return out;
}

std::uint64_t FrameService::frames_lost()
{
	return impl_->capture.frames_lost();
}

std::string format_verdicts(const std::vector<VerdictCount> &counts, std::uint64_t lost)
{
	std::string out;
	if (counts.empty())
		out = "verdicts: no frame entered a bridge port\n";
	for (const auto &v : counts)
		out += "verdicts: " + v.device + " accepted " + std::to_string(v.accepted) +
		       " dropped " + std::to_string(v.dropped) + "\n";
	if (lost)
		out +=
		    "capture: " + std::to_string(lost) + " frames lost (the workers fell behind)\n";
	return out;
}

} // namespace live
