// The fanout program steering real captured frames: four workers on a veth
// pair in a network namespace of their own. Every DHCP frame (untagged, and
// with a tag still in the frame after the kernel stripped the outer one)
// reaches worker 0 in the order it was sent, whatever its addresses; other
// frames are spread over the workers.
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frames.h"
#include "live/fanout_program.h"
#include "live/packet_ring.h"
#include "live_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned WORKERS = 4;
// Source MACs: 02:dc:00:00:HH:LL for DHCP frames, 02:0e:... for the others;
// the low bytes number the frame.
constexpr std::uint8_t DHCP_MARK = 0xdc;
constexpr std::uint8_t OTHER_MARK = 0x0e;

int run(const std::string &cmd)
{
	return std::system((cmd + " >/dev/null 2>&1").c_str());
}

frames::Mac numbered(std::uint8_t mark, unsigned n)
{
	return {0x02, mark, 0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

frames::Ip4 address(unsigned a, unsigned n)
{
	return {10, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(n >> 8),
	        static_cast<std::uint8_t>(n)};
}

// Tags (ethertype, id) put in after the MAC addresses, outermost first.
Bytes tagged(Bytes frame, std::vector<std::uint16_t> types)
{
	for (auto it = types.rbegin(); it != types.rend(); ++it) {
		std::uint8_t tag[4] = {static_cast<std::uint8_t>(*it >> 8),
		                       static_cast<std::uint8_t>(*it), 0x00, 0x07};
		frame.insert(frame.begin() + 12, tag, tag + 4);
	}
	return frame;
}

// DHCP frame n: every message type from and to many addresses, so that a
// hash of addresses or ports would scatter them.
Bytes dhcp_frame(unsigned n)
{
	frames::DhcpFrame d;
	d.chaddr = numbered(DHCP_MARK, n);
	int type = 1 + static_cast<int>(n % 5);
	d.msg_type(type);
	if (type == 2 || type == 5) {
		d.sip = address(1, n);
		d.dip = address(2, n);
		d.yiaddr = d.dip;
	} else if (n % 2) {
		d.sip = address(3, n);
	}
	Bytes frame = d.build();
	switch (n % 3) {
	case 1:
		return tagged(frame, {0x8100});
	case 2:
		return tagged(frame, {0x88a8, 0x8100});
	default:
		return frame;
	}
}

// Other frame n: UDP to port 53, ICMP, and ARP, from many addresses.
Bytes other_frame(unsigned n)
{
	if (n % 4 == 3) {
		frames::ArpFrame a;
		a.sha = numbered(OTHER_MARK, n);
		a.spa = address(4, n);
		a.tpa = address(5, n * 7);
		return a.build();
	}
	frames::Ipv4Frame f;
	f.src = numbered(OTHER_MARK, n);
	f.dst = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
	f.sip = address(6, n * 13);
	f.dip = address(7, n);
	if (n % 2) {
		f.proto = 17;
		f.sport = 1024 + static_cast<int>(n);
		f.dport = 53;
	}
	return f.build();
}

struct Seen {
	std::mutex mutex;
	std::map<unsigned, std::vector<unsigned>> dhcp; // worker: frame numbers in order
	std::map<unsigned, unsigned> others;            // worker: count
	unsigned total = 0;

	void add(unsigned worker, std::span<const std::uint8_t> frame)
	{
		if (frame.size() < 12 || frame[6] != 0x02 || frame[8] != 0 || frame[9] != 0)
			return; // not one of ours (the namespace's own traffic)
		unsigned n = frame[10] << 8 | frame[11];
		std::lock_guard<std::mutex> guard(mutex);
		if (frame[7] == DHCP_MARK)
			dhcp[worker].push_back(n);
		else if (frame[7] == OTHER_MARK)
			++others[worker];
		else
			return;
		++total;
	}
};

class FanoutSteering : public ::testing::Test {
protected:
	void SetUp() override
	{
		LIVE_SKIP_UNLESS(livetest::is_root() ? "" : "needs root (network namespaces)");
		LIVE_SKIP_UNLESS(livetest::have_program("ip") ? "" : "ip (iproute2) is missing");
		ns = "dsnp-fanout-" + std::to_string(getpid());
		ASSERT_EQ(run("ip netns add " + ns), 0);
		made_ns = true;
		const std::string ip = "ip -n " + ns + " link ";
		ASSERT_EQ(run(ip + "add a0 type veth peer name b0"), 0);
		for (const char *dev : {"lo", "a0", "b0"})
			ASSERT_EQ(run(ip + "set " + dev + " up"), 0) << dev;
	}

	void TearDown() override
	{
		capture.stop();
		if (made_ns)
			run("ip netns del " + ns);
	}

	// Sends the frames out of b0 one after another, from one processor,
	// so that a0 receives them in this order.
	void send_all(const std::vector<Bytes> &frames)
	{
		livetest::in_netns(ns, [&] {
			cpu_set_t one;
			CPU_ZERO(&one);
			CPU_SET(sched_getcpu(), &one);
			sched_setaffinity(0, sizeof one, &one);
			int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
			struct sockaddr_ll to = {};
			to.sll_family = AF_PACKET;
			to.sll_ifindex = static_cast<int>(if_nametoindex("b0"));
			to.sll_halen = 6;
			for (const Bytes &f : frames)
				sent += sendto(fd, f.data(), f.size(), 0,
				               reinterpret_cast<struct sockaddr *>(&to),
				               sizeof to) == static_cast<ssize_t>(f.size());
			close(fd);
		});
	}

	std::string ns;
	bool made_ns = false;
	live::PacketCapture capture;
	Seen seen;
	unsigned sent = 0;
};

TEST_F(FanoutSteering, DhcpReachesOneWorkerInOrderAndTheRestIsSpread)
{
	std::string err;
	bool started = false;
	livetest::in_netns(ns, [&] {
		started = capture.start(
		    WORKERS,
		    [this](unsigned worker, int, std::span<const std::uint8_t> frame) {
			    seen.add(worker, frame);
		    },
		    err);
	});
	ASSERT_TRUE(started) << err;
	ASSERT_EQ(capture.workers(), WORKERS);

	constexpr unsigned COUNT = 240; // of each kind, interleaved
	std::vector<Bytes> frames;
	for (unsigned n = 0; n < COUNT; ++n) {
		frames.push_back(dhcp_frame(n));
		frames.push_back(other_frame(n));
	}
	send_all(frames);
	ASSERT_EQ(sent, frames.size());
	ASSERT_TRUE(livetest::eventually([this] {
		std::lock_guard<std::mutex> guard(seen.mutex);
		return seen.total >= 2 * COUNT;
	})) << "frames were lost";

	std::lock_guard<std::mutex> guard(seen.mutex);
	std::vector<unsigned> in_order(COUNT);
	for (unsigned n = 0; n < COUNT; ++n)
		in_order[n] = n;
	ASSERT_EQ(seen.dhcp.size(), 1u) << "DHCP frames reached several workers";
	EXPECT_EQ(seen.dhcp.begin()->first, live::DHCP_WORKER);
	EXPECT_EQ(seen.dhcp.begin()->second, in_order);
	unsigned others = 0;
	for (auto &[worker, count] : seen.others)
		others += count;
	EXPECT_EQ(others, COUNT);
	EXPECT_GE(seen.others.size(), 3u) << "the other frames were not spread";
}

} // namespace
