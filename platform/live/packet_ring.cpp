// AF_PACKET capture: one TPACKET_V3 receive ring per worker thread, all in
// one fanout group whose classic-BPF program picks the worker of each frame
// (live/fanout_program.h). A worker walks the blocks the kernel has handed
// over, passes each received frame on and gives the block back.
#include "live/packet_ring.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "live/fanout_program.h"
#include "live/fd.h"
#include "live/log.h"
#include "live/urcu_flavour.h"

namespace {

constexpr unsigned BLOCK_SIZE = 1u << 18; // holds the largest (GRO) frame
// 16 blocks (4 MiB) hold about 20 ms of 60-byte frames at 1.5 million per
// second: a worker that is scheduled away that long loses nothing. With 4
// blocks (5 ms) the capture benchmark lost frames at rates a worker keeps up
// with.
constexpr unsigned BLOCK_COUNT = 16;
constexpr unsigned FRAME_SIZE = 2048;    // nominal; V3 packs frames tightly
constexpr unsigned BLOCK_TIMEOUT_MS = 8; // a partly filled block is handed over after this
constexpr unsigned MAX_WORKERS = 256;

std::string errno_text(const char *what)
{
	return std::string(what) + ": " + std::strerror(errno);
}

// One worker's socket and its mapped ring.
struct Ring {
	live::Fd fd;
	void *map = MAP_FAILED;
	size_t map_size = 0;

	Ring() = default;
	Ring(const Ring &) = delete;
	Ring &operator=(const Ring &) = delete;
	~Ring()
	{
		if (map != MAP_FAILED)
			munmap(map, map_size);
	}

	struct tpacket_block_desc *block(unsigned i) const
	{
		return reinterpret_cast<struct tpacket_block_desc *>(static_cast<char *>(map) +
		                                                     size_t(i) * BLOCK_SIZE);
	}
	bool open(std::string &err);
	bool join_fanout(int &id, std::string &err);
	bool steer_fanout(std::string &err);
};

bool Ring::open(std::string &err)
{
	// Protocol 0: nothing arrives before the ring exists and bind names ETH_P_ALL.
	fd.reset(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
	if (!fd.valid()) {
		err = errno_text("AF_PACKET socket");
		return false;
	}
	int version = TPACKET_V3;
	if (setsockopt(fd.get(), SOL_PACKET, PACKET_VERSION, &version, sizeof version) < 0) {
		err = errno_text("PACKET_VERSION TPACKET_V3");
		return false;
	}
	struct tpacket_req3 req = {};
	req.tp_block_size = BLOCK_SIZE;
	req.tp_block_nr = BLOCK_COUNT;
	req.tp_frame_size = FRAME_SIZE;
	req.tp_frame_nr = BLOCK_SIZE / FRAME_SIZE * BLOCK_COUNT;
	req.tp_retire_blk_tov = BLOCK_TIMEOUT_MS;
	if (setsockopt(fd.get(), SOL_PACKET, PACKET_RX_RING, &req, sizeof req) < 0) {
		err = errno_text("PACKET_RX_RING");
		return false;
	}
	map_size = size_t(BLOCK_SIZE) * BLOCK_COUNT;
	map =
	    mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
	if (map == MAP_FAILED) {
		err = errno_text("mmap of the packet ring");
		return false;
	}
	struct sockaddr_ll addr = {};
	addr.sll_family = AF_PACKET;
	addr.sll_protocol = htons(ETH_P_ALL);
	addr.sll_ifindex = 0; // every device
	if (bind(fd.get(), reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0) {
		err = errno_text("bind of the packet socket");
		return false;
	}
	return true;
}

// Join fanout group id; with id < 0 make a new group with an id of the
// kernel's choosing (so no other capture in the namespace shares it) and
// return that id through id.
bool Ring::join_fanout(int &id, std::string &err)
{
	int flags = PACKET_FANOUT_CBPF | (id < 0 ? PACKET_FANOUT_FLAG_UNIQUEID : 0);
	int arg = (id < 0 ? 0 : id & 0xffff) | (flags << 16);
	if (setsockopt(fd.get(), SOL_PACKET, PACKET_FANOUT, &arg, sizeof arg) < 0) {
		err = errno_text("PACKET_FANOUT");
		return false;
	}
	if (id < 0) {
		socklen_t len = sizeof arg;
		if (getsockopt(fd.get(), SOL_PACKET, PACKET_FANOUT, &arg, &len) < 0) {
			err = errno_text("PACKET_FANOUT group id");
			return false;
		}
		id = arg & 0xffff;
	}
	return true;
}

// Give the group its program (once, from any member; until then every
// frame goes to worker 0).
bool Ring::steer_fanout(std::string &err)
{
	std::vector<struct sock_filter> code = live::fanout_program();
	struct sock_fprog prog = {};
	prog.len = static_cast<unsigned short>(code.size());
	prog.filter = code.data();
	if (setsockopt(fd.get(), SOL_PACKET, PACKET_FANOUT_DATA, &prog, sizeof prog) < 0) {
		err = errno_text("PACKET_FANOUT_DATA (the fanout program)");
		return false;
	}
	return true;
}

} // namespace

struct live::PacketCapture::Impl {
	std::vector<std::unique_ptr<Ring>> rings;
	std::vector<std::thread> threads;
	std::atomic<bool> stopping{false};
	std::atomic<std::uint64_t> lost{0}; // kernel drops read so far
	Wakeup stop;
	FrameFn fn;

	void walk_block(unsigned worker, struct tpacket_block_desc *bd);
	void work(unsigned worker);
	bool open_rings(unsigned count, std::string &err);
};

void live::PacketCapture::Impl::walk_block(unsigned worker, struct tpacket_block_desc *bd)
{
	auto *base = reinterpret_cast<const std::uint8_t *>(bd);
	unsigned count = bd->hdr.bh1.num_pkts;
	const std::uint8_t *p = base + bd->hdr.bh1.offset_to_first_pkt;
	for (unsigned i = 0; i < count; ++i) {
		const auto *hdr = reinterpret_cast<const struct tpacket3_hdr *>(p);
		const auto *sll = reinterpret_cast<const struct sockaddr_ll *>(
		    p + TPACKET_ALIGN(sizeof(struct tpacket3_hdr)));
		if (sll->sll_pkttype != PACKET_OUTGOING)
			fn(worker, sll->sll_ifindex, {p + hdr->tp_mac, hdr->tp_snaplen});
		p += hdr->tp_next_offset;
	}
}

void live::PacketCapture::Impl::work(unsigned worker)
{
	Ring &ring = *rings[worker];
	struct pollfd fds[2] = {{ring.fd.get(), POLLIN | POLLERR, 0}, {stop.fd(), POLLIN, 0}};
	unsigned current = 0;
	// The module's checks read the tables in read-side sections: the worker
	// is a reader of the RCU flavour before its first frame.
	live::urcu::register_thread();
	while (!stopping.load(std::memory_order_relaxed)) {
		struct tpacket_block_desc *bd = ring.block(current);
		if (!(__atomic_load_n(&bd->hdr.bh1.block_status, __ATOMIC_ACQUIRE) &
		      TP_STATUS_USER)) {
			if (poll(fds, 2, -1) < 0 && errno != EINTR) {
				live::log(0, "frame worker %u: poll: %s", worker,
				          std::strerror(errno));
				return;
			}
			continue;
		}
		walk_block(worker, bd);
		__atomic_store_n(&bd->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
		current = (current + 1) % BLOCK_COUNT;
	}
}

bool live::PacketCapture::Impl::open_rings(unsigned count, std::string &err)
{
	for (unsigned i = 0; i < count; ++i) {
		auto ring = std::make_unique<Ring>();
		if (!ring->open(err))
			return false;
		rings.push_back(std::move(ring));
	}
	int group = -1;
	for (auto &ring : rings)
		if (!ring->join_fanout(group, err))
			return false;
	return rings.front()->steer_fanout(err);
}

namespace live {

PacketCapture::PacketCapture() : impl_(std::make_unique<Impl>()) {}

PacketCapture::~PacketCapture()
{
	stop();
}

bool PacketCapture::start(unsigned workers, FrameFn fn, std::string &err)
{
	Impl &s = *impl_;
	if (!s.rings.empty()) {
		err = "the frame workers already run";
		return false;
	}
	if (!s.stop.valid()) {
		err = errno_text("eventfd");
		return false;
	}
	if (workers == 0) {
		long n = sysconf(_SC_NPROCESSORS_ONLN);
		workers = n > 0 ? static_cast<unsigned>(n) : 1;
	}
	if (workers > MAX_WORKERS) {
		err = "at most " + std::to_string(MAX_WORKERS) + " frame workers";
		return false;
	}
	s.fn = std::move(fn);
	if (!s.open_rings(workers, err)) {
		s.rings.clear();
		return false;
	}
	s.stopping.store(false);
	for (unsigned i = 0; i < workers; ++i)
		s.threads.emplace_back([&s, i] { s.work(i); });
	return true;
}

void PacketCapture::stop()
{
	Impl &s = *impl_;
	s.stopping.store(true);
	s.stop.notify();
	for (auto &t : s.threads)
		t.join();
	s.threads.clear();
	frames_lost(); // keep the last counts of the rings
	s.rings.clear();
	s.stop.drain(); // the workers may start again
}

unsigned PacketCapture::workers() const
{
	return static_cast<unsigned>(impl_->rings.size());
}

std::uint64_t PacketCapture::frames_lost()
{
	Impl &s = *impl_;
	// Each read of the statistics resets them: add them up.
	for (auto &ring : s.rings) {
		struct tpacket_stats_v3 st = {};
		socklen_t len = sizeof st;
		if (getsockopt(ring->fd.get(), SOL_PACKET, PACKET_STATISTICS, &st, &len) == 0)
			s.lost += st.tp_drops;
	}
	return s.lost.load();
}

} // namespace live
