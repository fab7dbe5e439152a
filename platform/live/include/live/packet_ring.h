// Frames of every device of the daemon's network namespace, from AF_PACKET
// sockets with a TPACKET_V3 ring each, joined in one PACKET_FANOUT group
// whose program (live/fanout_program.h) hands every DHCP frame to worker 0,
// in arrival order, and spreads the others over the workers by address.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace live {

class PacketCapture {
public:
	// Called by worker number worker (from 0) for every frame that a device
	// received (frames the host sent are left out). Workers call it at once.
	using FrameFn =
	    std::function<void(unsigned worker, int ifindex, std::span<const std::uint8_t> frame)>;

	PacketCapture();
	~PacketCapture(); // stops the workers
	PacketCapture(const PacketCapture &) = delete;
	PacketCapture &operator=(const PacketCapture &) = delete;

	// Open the rings and start workers threads (0: one per processor).
	bool start(unsigned workers, FrameFn fn, std::string &err);
	void stop();
	unsigned workers() const;
	// Frames the kernel could not put into a full ring, since start.
	std::uint64_t frames_lost();

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

} // namespace live
