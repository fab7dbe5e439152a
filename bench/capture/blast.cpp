// dhcp-snp-blast: sends 60-byte Ethernet + IPv4 + UDP frames out of an
// interface at a given rate for a given time, for the live capture benchmark;
// with --dhcp, DHCPDISCOVERs and DHCPREQUESTs of FLOWS clients instead, for
// the flood benchmark (scripts/bench-flood); with --frame, one frame of the
// scenario runner's notation over and over, for the kernel benchmark's ARP
// and unbound-sender cases (scripts/bench-kernel --icount).
//
//   dhcp-snp-blast [--threads N] [--batch N] [--flows N] [--cpu FIRST] [--dhcp]
//                  [--frame 'KIND ARGS...'] IFNAME RATE SECONDS [THREADS]
//
// RATE is frames per second over all threads (0: as fast as they can). Each
// thread has its own AF_PACKET socket that bypasses the queueing discipline
// and sends its share in batches with sendmmsg, paced against the clock.
// The frames come from FLOWS source MAC and IPv4 addresses and UDP ports, so
// that a flow hash (PACKET_FANOUT_HASH) spreads them over the receivers.
//
// Sending stops after SECONDS in any case. Prints one line when done:
//   sent N frames in T s (R fps, target X fps, behind B ms)
// (T to the microsecond: under QEMU's instruction counting it is the
// guest's count of instructions, and the kernel benchmark divides it by N)
// where "behind" is how late the last batch left against its schedule: a
// sender that cannot keep up with RATE shows it there and in R.
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frame_args.h"
#include "frames.h"
#include "script.h"

namespace {

using Clock = std::chrono::steady_clock;
using Frame = std::vector<std::uint8_t>;

constexpr std::size_t FRAME_SIZE = 60; // the shortest Ethernet frame without its FCS
constexpr unsigned MAX_THREADS = 64;
constexpr unsigned MAX_BATCH = 1024;

struct Options {
	std::string ifname;
	double rate = 0; // frames per second in all; 0: unpaced
	double seconds = 0;
	unsigned threads = 1;
	unsigned batch = 64;
	unsigned flows = 1024;
	int first_cpu = -1; // pin thread i to processor first_cpu + i
	bool dhcp = false;  // client DHCP messages instead of UDP flows
	std::string frame;  // "KIND ARGS...": this frame only, instead of the flows
};

void usage()
{
	std::fputs(
	    "usage: dhcp-snp-blast [--threads N] [--batch N] [--flows N] [--cpu FIRST] [--dhcp]\n"
	    "                      [--frame 'KIND ARGS...'] IFNAME RATE SECONDS [THREADS]\n"
	    "  RATE      frames per second over all threads (0: as fast as possible)\n"
	    "  --threads sender threads, 1 to 64 (default 1)\n"
	    "  --batch   frames per sendmmsg call, 1 to 1024 (default 64)\n"
	    "  --flows   distinct source addresses and ports (default 1024)\n"
	    "  --cpu     pin thread i to processor FIRST + i\n"
	    "  --dhcp    a DHCPDISCOVER and a DHCPREQUEST per flow, from client MAC\n"
	    "            02:cc:00:HI:MID:LO, instead of UDP frames\n"
	    "  --frame   only this frame, as the scenario runner's dhcp, arp, ipv4 or\n"
	    "            frame command writes it ('arp op=2 sha=... spa=...'), padded\n"
	    "            to 60 bytes\n",
	    stderr);
}

template <typename T>
std::optional<T> number(std::string_view text)
{
	T value{};
	auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
	if (ec != std::errc() || end != text.data() + text.size())
		return std::nullopt;
	return value;
}

std::optional<Options> parse(std::span<char *const> args)
{
	Options o;
	std::vector<std::string_view> positional;
	for (std::size_t i = 0; i < args.size(); ++i) {
		std::string_view arg = args[i];
		if (!arg.starts_with("--")) {
			positional.push_back(arg);
			continue;
		}
		if (arg == "--dhcp") {
			o.dhcp = true;
			continue;
		}
		if (i + 1 >= args.size())
			return std::nullopt;
		std::string_view value = args[++i];
		if (arg == "--frame") {
			o.frame = value;
			continue;
		}
		std::optional<unsigned> n = number<unsigned>(value);
		if (!n)
			return std::nullopt;
		if (arg == "--threads")
			o.threads = *n;
		else if (arg == "--batch")
			o.batch = *n;
		else if (arg == "--flows")
			o.flows = *n;
		else if (arg == "--cpu")
			o.first_cpu = static_cast<int>(*n);
		else
			return std::nullopt;
	}
	if (positional.size() < 3 || positional.size() > 4)
		return std::nullopt;
	o.ifname = positional[0];
	std::optional<double> rate = number<double>(positional[1]);
	std::optional<double> seconds = number<double>(positional[2]);
	if (!rate || !seconds || *rate < 0 || *seconds <= 0)
		return std::nullopt;
	o.rate = *rate;
	o.seconds = *seconds;
	if (positional.size() == 4) {
		std::optional<unsigned> t = number<unsigned>(positional[3]);
		if (!t)
			return std::nullopt;
		o.threads = *t;
	}
	if (o.threads < 1 || o.threads > MAX_THREADS || o.batch < 1 || o.batch > MAX_BATCH ||
	    o.flows < 1 || o.flows > 65536 || (o.dhcp && !o.frame.empty()))
		return std::nullopt;
	return o;
}

// Flow i: source MAC 02:bb:00:00:HI:LO, source 10.HI.LO.1 port 1024 + i, to
// a fixed unicast MAC that no port has learned and 198.51.100.1 port 9.
std::vector<Frame> flow_frames(unsigned flows)
{
	std::vector<Frame> out;
	out.reserve(flows);
	for (unsigned i = 0; i < flows; ++i) {
		const auto hi = static_cast<std::uint8_t>(i >> 8);
		const auto lo = static_cast<std::uint8_t>(i);
		frames::Ipv4Frame f;
		f.src = {0x02, 0xbb, 0, 0, hi, lo};
		f.dst = {0x02, 0xbb, 0xff, 0xff, 0xff, 0xfe};
		f.sip = {10, hi, lo, 1};
		f.dip = {198, 51, 100, 1};
		f.proto = 17;
		f.sport = 1024 + static_cast<int>(i);
		f.dport = 9;
		f.len = static_cast<int>(FRAME_SIZE - 14 - 20);
		Frame frame = f.build();
		frame.resize(FRAME_SIZE, 0);
		// The builder writes only the ports; give the UDP header its length.
		const std::size_t udp = 14 + 20;
		frame[udp + 4] = 0;
		frame[udp + 5] = static_cast<std::uint8_t>(FRAME_SIZE - udp);
		out.push_back(std::move(frame));
	}
	return out;
}

// Client i's DHCPDISCOVER and DHCPREQUEST, from client MAC 02:cc:00:HI:MID:LO
// (its chaddr too), broadcast, with a host name and a parameter list.
std::vector<Frame> dhcp_frames(unsigned clients)
{
	std::vector<Frame> out;
	out.reserve(2 * clients);
	for (unsigned i = 0; i < clients; ++i) {
		frames::DhcpFrame f;
		f.chaddr = {0x02,
		            0xcc,
		            0,
		            static_cast<std::uint8_t>(i >> 16),
		            static_cast<std::uint8_t>(i >> 8),
		            static_cast<std::uint8_t>(i)};
		for (int type : {1, 3}) {
			frames::DhcpFrame m = f;
			m.msg_type(type).hostname("flood").params({1, 3, 6});
			out.push_back(m.build());
		}
	}
	return out;
}

// The frame of the runner's line "KIND ARGS..." (words apart by blanks),
// padded to the shortest Ethernet frame; nullopt with a message when the
// runner would refuse the line.
std::optional<std::vector<Frame>> one_frame(const std::string &line)
{
	std::vector<std::string> words;
	for (std::size_t at = 0; at < line.size();) {
		const std::size_t end = std::min(line.find(' ', at), line.size());
		if (end > at)
			words.emplace_back(line, at, end - at);
		at = end + 1;
	}
	if (words.empty()) {
		std::fputs("dhcp-snp-blast: --frame: no frame kind\n", stderr);
		return std::nullopt;
	}
	try {
		Frame frame = frame_args::build_frame(words[0], std::span(words).subspan(1));
		if (frame.size() < FRAME_SIZE)
			frame.resize(FRAME_SIZE, 0);
		return std::vector<Frame>{std::move(frame)};
	} catch (const runner::ScriptError &e) {
		std::fprintf(stderr, "dhcp-snp-blast: --frame: %s\n", e.what());
		return std::nullopt;
	}
}

// A raw packet socket bound to the interface; frames leave without a qdisc.
int open_sender(unsigned ifindex, std::string &err)
{
	int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		err = std::string("AF_PACKET socket: ") + std::strerror(errno);
		return -1;
	}
	// Both best effort: without them frames go through the qdisc, or wait
	// for buffer space sooner, which is slower but still correct.
	int one = 1;
	(void)setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
	int sndbuf = 4 << 20;
	(void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
	sockaddr_ll addr{};
	addr.sll_family = AF_PACKET;
	addr.sll_ifindex = static_cast<int>(ifindex);
	if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0) {
		err = std::string("bind: ") + std::strerror(errno);
		close(fd);
		return -1;
	}
	return fd;
}

struct Sender {
	int fd = -1;
	unsigned index = 0;
	double rate = 0;          // this thread's frames per second; 0: unpaced
	std::uint64_t target = 0; // frames to send when paced
	std::uint64_t sent = 0;
	std::uint64_t full = 0; // calls refused for lack of buffer space
	Clock::duration late{}; // how late the last batch left
	std::string error;
};

// Waits until due: sleeps while far ahead, spins the last stretch.
void wait_until(Clock::time_point due)
{
	constexpr auto spin = std::chrono::microseconds(200);
	for (;;) {
		auto now = Clock::now();
		if (now >= due)
			return;
		if (due - now > spin)
			std::this_thread::sleep_for(due - now - spin);
	}
}

void pin(int cpu)
{
	if (cpu < 0)
		return;
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(static_cast<unsigned>(cpu) % CPU_SETSIZE, &set);
	sched_setaffinity(0, sizeof set, &set); // best effort
}

void run(Sender &s, const Options &o, const std::vector<Frame> &flows, Clock::time_point start,
         Clock::time_point end)
{
	std::vector<iovec> iov(o.batch);
	std::vector<mmsghdr> msgs(o.batch);
	// Threads start at different flows, and each walks all of them.
	std::size_t flow = (flows.size() * s.index) / o.threads;
	const bool paced = s.rate > 0;
	wait_until(start);
	// Paced or not, sending ends on time: a sender that falls behind sends less.
	while ((!paced || s.sent < s.target) && Clock::now() < end) {
		std::uint64_t n = o.batch;
		if (paced) {
			auto due =
			    start + std::chrono::duration_cast<Clock::duration>(
			                std::chrono::duration<double>(double(s.sent) / s.rate));
			wait_until(due);
			s.late = Clock::now() - due;
			n = std::min<std::uint64_t>(n, s.target - s.sent);
		}
		for (std::size_t i = 0; i < n; ++i) {
			const Frame &frame = flows[flow];
			flow = flow + 1 == flows.size() ? 0 : flow + 1;
			iov[i] = {const_cast<std::uint8_t *>(frame.data()), frame.size()};
			msgs[i] = {};
			msgs[i].msg_hdr.msg_iov = &iov[i];
			msgs[i].msg_hdr.msg_iovlen = 1;
		}
		int r = sendmmsg(s.fd, msgs.data(), static_cast<unsigned>(n), 0);
		if (r < 0) {
			if (errno == ENOBUFS || errno == EAGAIN) {
				++s.full;
				continue;
			}
			if (errno == EINTR)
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
	std::optional<Options> parsed = parse({argv + 1, static_cast<std::size_t>(argc - 1)});
	if (!parsed) {
		usage();
		return 2;
	}
	const Options &o = *parsed;
	unsigned ifindex = if_nametoindex(o.ifname.c_str());
	if (ifindex == 0) {
		std::fprintf(stderr, "dhcp-snp-blast: no interface %s\n", o.ifname.c_str());
		return 1;
	}
	std::vector<Frame> flows;
	if (!o.frame.empty()) {
		std::optional<std::vector<Frame>> frame = one_frame(o.frame);
		if (!frame)
			return 2;
		flows = std::move(*frame);
	} else {
		flows = o.dhcp ? dhcp_frames(o.flows) : flow_frames(o.flows);
	}
	std::vector<Sender> senders(o.threads);
	for (unsigned i = 0; i < o.threads; ++i) {
		Sender &s = senders[i];
		std::string err;
		s.fd = open_sender(ifindex, err);
		if (s.fd < 0) {
			std::fprintf(stderr, "dhcp-snp-blast: %s: %s\n", o.ifname.c_str(),
			             err.c_str());
			return 1;
		}
		s.index = i;
		s.rate = o.rate / o.threads;
		s.target = static_cast<std::uint64_t>(s.rate * o.seconds);
	}
	// Every thread starts on the same instant, once all exist.
	const auto start = Clock::now() + std::chrono::milliseconds(20);
	const auto end = start + std::chrono::duration_cast<Clock::duration>(
	                             std::chrono::duration<double>(o.seconds));
	std::vector<std::thread> pool;
	for (Sender &s : senders)
		pool.emplace_back([&s, &o, &flows, start, end] {
			pin(o.first_cpu < 0 ? -1 : o.first_cpu + static_cast<int>(s.index));
			run(s, o, flows, start, end);
		});
	for (auto &t : pool)
		t.join();
	const double took = std::chrono::duration<double>(Clock::now() - start).count();

	std::uint64_t sent = 0, full = 0;
	Clock::duration late{};
	int status = 0;
	for (Sender &s : senders) {
		sent += s.sent;
		full += s.full;
		late = std::max(late, s.late);
		if (!s.error.empty()) {
			std::fprintf(stderr, "dhcp-snp-blast: sendmmsg: %s\n", s.error.c_str());
			status = 1;
		}
		close(s.fd);
	}
	std::printf("sent %llu frames in %.6f s (%.0f fps, target %.0f fps, behind %.1f ms",
	            static_cast<unsigned long long>(sent), took, double(sent) / took, o.rate,
	            std::chrono::duration<double, std::milli>(late).count());
	if (full)
		std::printf(", %llu sends refused for buffer space",
		            static_cast<unsigned long long>(full));
	std::printf(")\n");
	return status;
}
