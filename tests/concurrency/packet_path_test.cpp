// Several receive paths entering frames at once (DHCP exchanges, ARP and IPv4
// of many clients on the wireless and the wired ports) while the clock moves
// and runs the binding and server aging: afterwards the binding table and the
// server list must still agree with their counters and their invariants, and
// the drop counters with the drops, whose reports keep to their limits; a
// user reads the counters and offenders meanwhile.
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "../module/inspect_fixture.h"
#include "drops.h"
#include "inspect/dhcp_snp_drops.h"
#include "netlink/dhcp_snp_drop_reports.h"

namespace inspect_test {
namespace {

constexpr int kFrameThreads = 4;
constexpr unsigned kFramesPerThread = 3000;
constexpr unsigned kClockSteps = 400;
constexpr u32 kClockStep = 2500;   // 10 s: 400 steps run every timer many times
constexpr unsigned kClients = 200; // more than the 128 dynamic bindings allowed

Mac client_mac(unsigned i)
{
	return {0x02, 0x42, 0x00, 0x00, static_cast<u8>(i >> 8), static_cast<u8>(i)};
}

Ip4 client_ip(unsigned i)
{
	return {10, 1, static_cast<u8>(i >> 8), static_cast<u8>(i + 1)};
}

// One frame of client i's life; which one depends on the step.
struct Step {
	const char *dev;
	std::vector<u8> frame;
};

Step step_of(unsigned i, unsigned k)
{
	const Mac mac = client_mac(i);
	const Mac server = k % 5 ? kServer : kServer2; // kServer2 is not trusted on eth1
	auto reply = [&](int type, const char *dev) {
		frames::DhcpFrame f;
		f.chaddr = mac;
		f.src = server;
		f.yiaddr = client_ip(i);
		f.msg_type(type).server_id(kServerIp).mask(kMask).lease(60 + 60 * (k % 4));
		return Step{dev, f.build()};
	};
	switch (k % 9) {
	case 0: {
		frames::DhcpFrame f;
		f.chaddr = mac;
		f.msg_type(1).hostname("host-" + std::to_string(i)).params({1, 3, 6});
		return {"ra0", f.build()};
	}
	case 1:
		return reply(2, i % 3 ? "eth1" : "eth2");
	case 2: {
		frames::DhcpFrame f;
		f.chaddr = mac;
		f.msg_type(3).vendor("v" + std::to_string(k % 7));
		return {"ra0", f.build()};
	}
	case 3:
		return reply(5, i % 3 ? "eth1" : "eth2");
	case 4: {
		frames::ArpFrame a;
		a.sha = mac;
		a.spa = client_ip(i);
		a.tpa = kServerIp;
		return {"ra0", a.build()};
	}
	case 5: {
		frames::Ipv4Frame f;
		f.src = mac;
		f.dst = kEth1Mac;
		f.sip = k % 2 ? client_ip(i) : Ip4{0, 0, 0, 0};
		f.dip = kServerIp;
		return {i % 2 ? "ra0" : "eth2", f.build()};
	}
	case 6: {
		frames::Ipv4Frame f; // toward the client: teaches an address-less binding
		f.src = kServer;
		f.dst = mac;
		f.sip = kServerIp;
		f.dip = client_ip(i);
		return {"eth1", f.build()};
	}
	case 7:
		if (k % 4 == 3) {
			frames::DhcpFrame f;
			f.chaddr = mac;
			f.sip = client_ip(i);
			f.msg_type(7);
			return {"ra0", f.build()};
		}
		[[fallthrough]];
	default: {
		frames::ArpFrame a;
		a.op = 2;
		a.sha = mac;
		a.spa = client_ip(i);
		return {"ra0", a.build()};
	}
	}
}

class PacketPath : public InspectHost {};

TEST_F(PacketPath, TablesStayConsistentUnderConcurrentFrames)
{
	set_checks(1, 1);
	end_escape();
	set_secure({"ra0"});
	set_trusted({{"eth1", kServer}});
	const u32 drops_sock = sim::socket_open({.join_drops = true, .rcvbuf = 1u << 24});

	std::atomic<bool> go{false};
	std::atomic<unsigned> dropped{0};
	std::atomic<unsigned> entered{0}; // frames handled so far, by all threads
	std::vector<std::thread> threads;
	for (int t = 0; t < kFrameThreads; t++) {
		threads.emplace_back([&, t] {
			while (!go.load(std::memory_order_acquire))
				std::this_thread::yield();
			for (unsigned k = 0; k < kFramesPerThread; k++) {
				// Thread t+1 handles a client one step after thread t, so
				// the same MAC is on several processors at once.
				unsigned i = (k + static_cast<unsigned>(t)) % kClients;
				Step s = step_of(i, k);
				if (sim::inject_frame(s.dev, s.frame) == NF_DROP)
					dropped++;
				entered++;
			}
		});
	}
	threads.emplace_back([&] {
		while (!go.load(std::memory_order_acquire))
			std::this_thread::yield();
		// Spread the clock steps over the whole run: each waits for its share
		// of the frames (a count, not a time).
		const unsigned total = kFrameThreads * kFramesPerThread;
		for (unsigned k = 0; k < kClockSteps; k++) {
			while (entered.load() < k * (total / kClockSteps))
				std::this_thread::yield();
			sim::advance(kClockStep);
		}
	});
	// A user reading the counters, offenders included, while the second
	// half of the frames comes: every reply whole, its offenders within the
	// table. (While it copies the table the packet path holds its reports
	// back; in the first half the offenders are reported.)
	std::atomic<bool> frames_done{false};
	unsigned replies = 0, bad_replies = 0;
	std::thread reader([&] {
		const u32 sock = sim::socket_open({.admin = false});
		while (entered.load() < kFrameThreads * kFramesPerThread / 2)
			std::this_thread::yield();
		do {
			sim::socket_send(sock,
			                 nlformat::drop_counters_request(DHCP_SNP_GENL_ID, 1));
			for (const auto &m : sim::socket_recv(sock)) {
				if (nlformat::decode_message(m).kind ==
				    nlformat::Message::Kind::ack)
					continue;
				const auto c = nlformat::decode_drop_counters(m);
				replies++;
				if (!c || c->hz != HZ ||
				    c->offenders.size() > DHCP_SNP_DROP_OFFENDERS)
					bad_replies++;
				else
					for (const auto &o : c->offenders)
						bad_replies += o.drops == 0 || o.port.empty();
			}
		} while (!frames_done.load());
		sim::socket_close(sock);
	});
	go.store(true, std::memory_order_release);
	for (std::thread &th : threads)
		th.join();
	frames_done = true;
	reader.join();
	EXPECT_GT(replies, 0u);
	EXPECT_EQ(bad_replies, 0u);

	// Counters against what is stored, one binding per MAC, each in its bucket.
	int dynamic = 0, ip_zero = 0, wrong_bucket = 0;
	std::set<std::tuple<u8, u8, u8, u8, u8, u8>> macs;
	size_t stored = 0;
	spin_lock_bh(&hash_lock);
	for (unsigned b = 0; b < DHCP_SNP_HASH_SIZE; b++) {
		for (list_head *p = dhcp_snp_hash[b].next; p != &dhcp_snp_hash[b]; p = p->next) {
			const dhcp_snp_entry *e = list_entry(p, dhcp_snp_entry, list);
			stored++;
			dynamic += e->type == DHCP_SNP_TYPE_DYNAMIC;
			ip_zero += e->ip == 0;
			wrong_bucket += dhcp_snp_hash_index(e->mac) != b;
			macs.insert(
			    {e->mac[0], e->mac[1], e->mac[2], e->mac[3], e->mac[4], e->mac[5]});
		}
	}
	const s32 dyn_num = dhcp_snp_dyn_num, zero_num = g_ip_zero_num;
	spin_unlock_bh(&hash_lock);

	EXPECT_EQ(dyn_num, dynamic);
	EXPECT_EQ(zero_num, ip_zero);
	EXPECT_EQ(macs.size(), stored) << "a MAC is bound twice";
	EXPECT_EQ(wrong_bucket, 0);
	EXPECT_LE(dynamic, DHCP_SNP_MAX_DYN);

	// One server record per MAC and label; none from the untrusted server on
	// eth1 (label 1) once enforcement applies, which it did from the start.
	std::set<std::tuple<std::string, std::string>> pairs;
	const auto list = servers();
	for (const Server &s : list) {
		pairs.insert({TEXT(s.mac_str), TEXT(s.vlan)});
		EXPECT_FALSE(TEXT(s.mac_str) == "00:11:22:33:44:66" && TEXT(s.vlan) == "1");
	}
	EXPECT_EQ(pairs.size(), list.size()) << "a server is stored twice";
	EXPECT_GT(dropped.load(), 0u) << "the checks never ran";

	// Every drop counted once, on its port; reports of dropped frames only,
	// at most the cap per second (a second of the clock overlaps two of the
	// module's, which begin at a report).
	unsigned long counted = 0;
	for (const auto &p : dhcp_snp_drop_ports)
		for (unsigned long n : p.drops)
			counted += n;
	for (unsigned long n : dhcp_snp_drop_other)
		counted += n;
	EXPECT_EQ(counted, dropped.load());
	std::map<u32, unsigned> per_second;
	unsigned reports = 0;
	for (const auto &m : sim::socket_recv(drops_sock)) {
		const auto r = nlformat::decode_drop_report(m);
		ASSERT_TRUE(r.has_value());
		per_second[r->tick / HZ]++;
		reports++;
	}
	EXPECT_GT(reports, 0u);
	for (const auto &[second, n] : per_second)
		EXPECT_LE(n, 2 * DHCP_SNP_DROP_REPORTS_PER_SEC) << "second " << second;
}

} // namespace
} // namespace inspect_test
