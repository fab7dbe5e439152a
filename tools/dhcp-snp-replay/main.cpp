// dhcp-snp-replay: send stored frames out of a network interface, so that
// they enter a bridge as if a host had sent them.
//
//   dhcp-snp-replay IFNAME FILE...
//
// A FILE that is a classic pcap capture gives all its frames, in order; any
// other FILE is one input of the frame fuzz corpus (byte 0 chooses a port in
// the fuzzer; here the frame is the rest). Frames that the interface refuses
// (shorter than an Ethernet header, longer than its MTU) are counted, not
// fatal. Prints "sent N refused M" at the end.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include "live/fd.h"
#include "pcap_reader.h"

namespace {

struct Counts {
	long sent = 0;
	long refused = 0;
};

// A raw socket bound to ifname; -1 after a message.
int open_sender(const std::string &ifname)
{
	const unsigned int ifindex = if_nametoindex(ifname.c_str());
	if (ifindex == 0) {
		std::cerr << "dhcp-snp-replay: interface " << ifname << ": " << std::strerror(errno)
		          << '\n';
		return -1;
	}
	const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0); // sends only
	if (fd < 0) {
		std::cerr << "dhcp-snp-replay: AF_PACKET socket: " << std::strerror(errno) << '\n';
		return -1;
	}
	sockaddr_ll addr{};
	addr.sll_family = AF_PACKET;
	addr.sll_ifindex = static_cast<int>(ifindex);
	if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0) {
		std::cerr << "dhcp-snp-replay: bind to " << ifname << ": " << std::strerror(errno)
		          << '\n';
		close(fd);
		return -1;
	}
	return fd;
}

void send_one(int fd, std::span<const std::uint8_t> frame, Counts &c)
{
	if (send(fd, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size()))
		c.sent++;
	else
		c.refused++;
}

bool replay_file(int fd, const std::string &path, Counts &c)
{
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		std::cerr << "dhcp-snp-replay: cannot read " << path << '\n';
		return false;
	}
	const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
	                                      std::istreambuf_iterator<char>()};
	const runner::PcapFrames pcap = runner::parse_pcap(bytes);
	if (pcap.error.empty()) {
		for (std::span<const std::uint8_t> frame : pcap.frames)
			send_one(fd, frame, c);
	} else if (bytes.size() > 1) {
		send_one(fd, std::span<const std::uint8_t>(bytes).subspan(1), c);
	} else {
		c.refused++;
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3) {
		std::cerr << "usage: dhcp-snp-replay IFNAME FILE...\n";
		return 2;
	}
	const live::Fd sock(open_sender(argv[1]));
	if (sock.get() < 0)
		return 1;
	Counts c;
	for (int i = 2; i < argc; i++)
		if (!replay_file(sock.get(), argv[i], c))
			return 1;
	std::cout << "sent " << c.sent << " refused " << c.refused << '\n';
	return 0;
}
