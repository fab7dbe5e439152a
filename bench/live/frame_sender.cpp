// dhcp-snp-blast: send 60-byte frames out of an interface at a given rate,
// for the live capture benchmark.
//
//   dhcp-snp-blast IFNAME RATE SECONDS [THREADS]
//
// THREADS senders (default 1) each send RATE/THREADS frames per second in
// batches through an AF_PACKET socket that bypasses the queueing layer.
// Every frame is Ethernet + IPv4 + UDP, 60 bytes, from one of 256 source
// MAC and IPv4 addresses, so a flow hash spreads them over the receivers.
// Prints "sent N frames in T s" (N over all threads) when done.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frames.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 32;
constexpr int kFlows = 256;
constexpr std::size_t kFrameSize = 60;

// One 60-byte UDP frame per flow: source MAC 02:bb:00:00:00:NN, source
// address 192.0.2.NN (NN the flow), to a fixed destination.
std::vector<std::vector<std::uint8_t>> flow_frames()
{
	std::vector<std::vector<std::uint8_t>> out;
	for (int i = 0; i < kFlows; i++) {
		frames::Ipv4Frame f;
		f.src = {0x02, 0xbb, 0, 0, 0, static_cast<std::uint8_t>(i)};
		f.dst = {0x02, 0xbb, 0xff, 0xff, 0xff, 0xff};
		f.sip = {192, 0, 2, static_cast<std::uint8_t>(i)};
		f.dip = {198, 51, 100, 1};
		f.proto = 17;
		f.sport = 4000 + i;
		f.dport = 9;
		f.len = static_cast<int>(kFrameSize - 14 - 20); // UDP header and payload
		out.push_back(f.build());
	}
	return out;
}

int open_sender(unsigned int ifindex)
{
	const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	int one = 1;
	setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one); // best effort
	sockaddr_ll addr{};
	addr.sll_family = AF_PACKET;
	addr.sll_ifindex = static_cast<int>(ifindex);
	if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

struct Sender {
	int fd = -1;
	double rate = 0;            // frames per second of this sender
	std::uint64_t target = 0;   // frames to send in all
	int first_flow = 0;
	std::uint64_t sent = 0;
	std::string error;
};

// Sends target frames at rate, batch by batch; a batch waits (spinning, for
// precision at these rates) until its time has come.
void run(Sender &s, const std::vector<std::vector<std::uint8_t>> &flows, Clock::time_point start)
{
	iovec iov[kBatch];
	mmsghdr msgs[kBatch];
	int flow = s.first_flow;
	while (s.sent < s.target) {
		const auto due = start + std::chrono::duration_cast<Clock::duration>(
					     std::chrono::duration<double>(double(s.sent) / s.rate));
		while (Clock::now() < due) {
		}
		const int n = static_cast<int>(std::min<std::uint64_t>(kBatch, s.target - s.sent));
		for (int i = 0; i < n; i++) {
			const auto &frame = flows[flow];
			flow = (flow + 1) % kFlows;
			iov[i] = {const_cast<std::uint8_t *>(frame.data()), frame.size()};
			msgs[i] = {};
			msgs[i].msg_hdr.msg_iov = &iov[i];
			msgs[i].msg_hdr.msg_iovlen = 1;
		}
		const int r = sendmmsg(s.fd, msgs, static_cast<unsigned int>(n), 0);
		if (r < 0) {
			if (errno == ENOBUFS || errno == EAGAIN || errno == EINTR)
				continue;
			s.error = std::strerror(errno);
			return;
		}
		s.sent += static_cast<std::uint64_t>(r);
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 4 || argc > 5) {
		std::cerr << "usage: dhcp-snp-blast IFNAME RATE SECONDS [THREADS]\n";
		return 2;
	}
	const unsigned int ifindex = if_nametoindex(argv[1]);
	const double rate = std::atof(argv[2]);
	const double seconds = std::atof(argv[3]);
	const int threads = argc == 5 ? std::atoi(argv[4]) : 1;
	if (ifindex == 0 || rate <= 0 || seconds <= 0 || threads < 1 || threads > 64) {
		std::cerr << "dhcp-snp-blast: bad interface, rate, duration or thread count\n";
		return 2;
	}
	const auto flows = flow_frames();
	std::vector<Sender> senders(static_cast<std::size_t>(threads));
	for (int i = 0; i < threads; i++) {
		Sender &s = senders[static_cast<std::size_t>(i)];
		s.fd = open_sender(ifindex);
		if (s.fd < 0) {
			std::cerr << "dhcp-snp-blast: AF_PACKET socket on " << argv[1] << ": "
				  << std::strerror(errno) << '\n';
			return 1;
		}
		s.rate = rate / threads;
		s.target = static_cast<std::uint64_t>(s.rate * seconds);
		s.first_flow = i * (kFlows / threads);
	}
	const auto start = Clock::now() + std::chrono::milliseconds(10);
	std::vector<std::thread> pool;
	for (Sender &s : senders)
		pool.emplace_back([&s, &flows, start] { run(s, flows, start); });
	for (auto &t : pool)
		t.join();
	const double took = std::chrono::duration<double>(Clock::now() - start).count();
	std::uint64_t sent = 0;
	int status = 0;
	for (Sender &s : senders) {
		sent += s.sent;
		if (!s.error.empty()) {
			std::cerr << "dhcp-snp-blast: send: " << s.error << '\n';
			status = 1;
		}
		close(s.fd);
	}
	std::cout << "sent " << sent << " frames in " << took << " s\n";
	return status;
}
