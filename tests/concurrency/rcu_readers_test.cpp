// Frames checked on the secure port without locks while writers change
// everything those checks read: bindings learned, refreshed, released, aged,
// deleted and replaced through the control files, the trusted-server and
// secure-interface tables replaced, and the module unloaded and loaded again.
// A reader that saw freed memory fails under AddressSanitizer and
// ThreadSanitizer; a reader that saw a table half-written gets a wrong
// verdict for the client that stays bound throughout; the table keeps one
// binding per MAC and at most 128 dynamic ones all along; unload leaves
// nothing, not even memory waiting for a grace period.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_main.h"
#include "frames.h"
#include "invariants.h"
#include "sim/sim.h"

namespace {

constexpr int kReaders = 4;
constexpr unsigned kRounds = 300;       // of the control writer
constexpr long kChecksPerRound = 40;    // judged verdicts the readers make in each
constexpr unsigned kReloadEvery = 30;   // rounds between reloads
constexpr unsigned kChurnClients = 300; // more than the table holds
constexpr u32 kAgingStep = 7500;        // one aging run per round

const frames::Mac kServer{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const frames::Mac kRogue{0x00, 0xde, 0xad, 0xbe, 0xef, 0x00};
const frames::Mac kStable{0x02, 0x5a, 0x00, 0x00, 0x00, 0x01};
const frames::Ip4 kStableIp{10, 9, 1, 1}; // as its ACK assigns it

frames::Mac churn_mac(unsigned i)
{
	return {0x02, 0x5b, 0x00, 0x00, static_cast<u8>(i >> 8), static_cast<u8>(i)};
}

std::vector<u8> dhcp(const frames::Mac &src, const frames::Mac &client, int type)
{
	frames::DhcpFrame f;
	f.src = src;
	f.chaddr = client;
	f.yiaddr = {10, 9, static_cast<u8>(client[4] + 1), client[5]};
	if (type == 7)
		f.ciaddr = f.yiaddr; // a RELEASE gives back the address its ACK gave
	f.msg_type(type).server_id({10, 0, 0, 1}).mask({255, 255, 0, 0}).lease(86400);
	return f.build();
}

std::vector<u8> ipv4_from(const frames::Mac &mac, const frames::Ip4 &ip)
{
	frames::Ipv4Frame f;
	f.src = mac;
	f.dst = {0x02, 0, 0, 0, 0, 2};
	f.sip = ip;
	f.dip = {8, 8, 8, 8};
	return f.build();
}

std::vector<u8> arp_from(const frames::Mac &mac, const frames::Ip4 &ip)
{
	frames::ArpFrame f;
	f.sha = mac;
	f.spa = ip;
	f.tpa = {10, 0, 0, 1};
	return f.build();
}

void write_file(const char *file, const std::string &text)
{
	ASSERT_EQ(sim::proc_write(std::string("dhcp_snp/") + file, text),
	          static_cast<ssize_t>(text.size()))
	    << file;
}

void add_port(const char *name, int ifindex, const char *bridge, bool wireless)
{
	sim::DeviceSpec desc;
	desc.name = name;
	desc.ifindex = ifindex;
	desc.wireless = wireless;
	desc.mac = {0x02, 0, 0, 0, 0, static_cast<u8>(ifindex)};
	ASSERT_EQ(sim::add_device(desc), 0);
	ASSERT_EQ(sim::set_up(name), 0);
	if (bridge) {
		ASSERT_EQ(sim::join_bridge(name, bridge), 0);
	}
}

// Load the module, make ra0 secure with both checks on and no escape time,
// and bind the stable client (DISCOVER on ra0, ACK from the trusted server).
void load()
{
	ASSERT_EQ(init_module(), 0);
	write_file("dhcp_snp_sercure_intf", "br-lan_1\n");
	write_file("dhcp_snp_trust_intf", "br-lan_1 00:11:22:33:44:55\n");
	write_file("dhcp_snp_arp_check", "1\n");
	write_file("dhcp_snp_ip_check", "1\n");
	write_file("dhcp_snp_escap_time", "0\n");
	sim::inject_frame("ra0", dhcp(kStable, kStable, 1));
	sim::inject_frame("eth1", dhcp(kServer, kStable, 5));
}

struct Verdict {
	const char *dev;
	std::vector<u8> frame;
	unsigned int want;
};

// What a reader checks: the stable client's frames pass with its address and
// are dropped with another; a rogue server's offer is dropped. Any table a
// writer publishes gives these verdicts.
std::vector<Verdict> fixed_verdicts()
{
	const frames::Ip4 other{192, 0, 2, 1};
	return {
	    {"ra0", ipv4_from(kStable, kStableIp), NF_ACCEPT},
	    {"ra0", ipv4_from(kStable, other), NF_DROP},
	    {"ra0", arp_from(kStable, kStableIp), NF_ACCEPT},
	    {"ra0", arp_from(kStable, other), NF_DROP},
	    {"eth1", dhcp(kRogue, kStable, 2), NF_DROP},
	};
}

struct Shared {
	std::atomic<unsigned> epoch{0}; // odd while the module is reloaded
	std::atomic<bool> stop{false};
	std::atomic<long> checked{0}; // verdicts judged while loaded throughout
	std::atomic<long> wrong{0};   // of them, not the expected one
	std::atomic<unsigned> churned{0};
	std::atomic<bool> hold{false};    // the packet writer waits while set
	std::atomic<bool> holding{false}; // it waits
};

void reader(Shared &s, unsigned seed)
{
	const std::vector<Verdict> verdicts = fixed_verdicts();
	for (unsigned n = seed; !s.stop.load(); n++) {
		// Churn clients: their verdict depends on the writers' timing. Not
		// while the module is reloaded: traffic learns bindings too.
		unsigned c = n % kChurnClients;
		if (s.epoch.load() % 2 == 0) {
			sim::inject_frame(
			    "ra0", ipv4_from(churn_mac(c), {10, 9, static_cast<u8>((c >> 8) + 1),
			                                    static_cast<u8>(c)}));
			sim::inject_frame("ra0", arp_from(churn_mac(c), {10, 9, 0, 0}));
		}
		const Verdict &v = verdicts[n % verdicts.size()];
		unsigned before = s.epoch.load();
		unsigned int got = sim::inject_frame(v.dev, v.frame);
		if (before % 2 == 0 && s.epoch.load() == before) {
			s.checked++;
			s.wrong += got != v.want;
		}
	}
}

// Bindings learned, refreshed with an address and released on the packet path.
// The churn holds off while the module is reloaded, so that load() binds the
// stable client before the churning clients can fill the table: a client that
// comes when the table is full is refused, as it should be.
void packet_writer(Shared &s)
{
	for (unsigned n = 0; !s.stop.load(); n++) {
		if (s.hold.load()) {
			s.holding = true;
			while (s.hold.load())
				std::this_thread::yield();
			s.holding = false;
		}
		frames::Mac mac = churn_mac(n % kChurnClients);
		sim::inject_frame("ra0", dhcp(mac, mac, 1));
		sim::inject_frame("eth1", dhcp(kServer, mac, 5));
		if (n % 3 == 0)
			sim::inject_frame("ra0", dhcp(mac, mac, 7)); // RELEASE
		s.churned++;
	}
}

std::string static_pairs(unsigned round)
{
	std::string text;
	for (unsigned i = 0; i < 3; i++) {
		char pair[40];
		std::snprintf(pair, sizeof pair, "00:aa:bb:00:%02x:%02x 10.8.%u.%u ", round % 7, i,
		              round % 7, i + 1);
		text += pair;
	}
	return text + "\n";
}

// The control files, the clock (aging, and the grace periods' callbacks) and
// reloads; the table's rules checked after every round.
void control_writer(Shared &s)
{
	for (unsigned round = 1; round <= kRounds; round++) {
		// Readers and the packet writer get their share of every round.
		long checked = s.checked.load();
		unsigned churned = s.churned.load();
		while (s.checked.load() < checked + kChecksPerRound ||
		       s.churned.load() < churned + 2)
			std::this_thread::yield();
		write_file("dhcp_snp_static_ipmac", static_pairs(round));
		char del[64];
		frames::Mac victim = churn_mac(round * 7 % kChurnClients);
		std::snprintf(del, sizeof del, "-d %02x:%02x:%02x:%02x:%02x:%02x\n", victim[0],
		              victim[1], victim[2], victim[3], victim[4], victim[5]);
		write_file("dhcp_snp_del_ipmac", del);
		write_file("dhcp_snp_trust_intf", round % 2 ? "br-lan_1 00:11:22:33:44:55 br-lan_2 "
		                                              "00:11:22:33:44:66\n"
		                                            : "br-lan_1 00:11:22:33:44:55\n");
		write_file("dhcp_snp_sercure_intf",
		           round % 2 ? "br-lan_2 br-lan_1\n" : "br-lan_1\n");
		if (round % 5 == 0)
			write_file("dhcp_snp_del_ipmac", "-s -all\n");
		sim::advance(kAgingStep);
		fuzz::check_invariants();
		if (round % kReloadEvery == 0) {
			s.epoch++;
			cleanup_module();
			// The churn clients' ACKs outnumber the table's places and
			// acknowledged bindings give way to none: the stable client
			// is bound again before they come back.
			s.hold = true;
			while (!s.holding.load())
				std::this_thread::yield();
			load();
			s.hold = false;
			s.epoch++;
		}
	}
}

TEST(RcuReaders, FramesCheckedWhileWritersChangeAndFreeEverythingTheyRead)
{
	sim::reset();
	add_port("br-lan_1", 2, nullptr, false);
	add_port("ra0", 3, "br-lan_1", true);
	add_port("eth1", 4, "br-lan_1", false);
	add_port("br-lan_2", 5, nullptr, false);
	add_port("ra1", 6, "br-lan_2", true);
	load();

	Shared s;
	std::vector<std::thread> threads;
	for (int i = 0; i < kReaders; i++)
		threads.emplace_back(reader, std::ref(s), static_cast<unsigned>(i) * 101);
	threads.emplace_back(packet_writer, std::ref(s));
	control_writer(s);
	s.stop = true;
	for (std::thread &t : threads)
		t.join();

	fuzz::check_invariants();
	EXPECT_GT(s.checked.load(), 0);
	EXPECT_EQ(s.wrong.load(), 0) << "of " << s.checked.load() << " verdicts";
	EXPECT_GT(s.churned.load(), 0u);
	EXPECT_LE(dhcp_snp_dyn_num, DHCP_SNP_MAX_DYN);
	cleanup_module();
	EXPECT_EQ(sim::rcu_callbacks_waiting(), 0);
	EXPECT_EQ(sim::live_allocations(), 0) << "allocations left after unload";
	sim::reset();
}

} // namespace
