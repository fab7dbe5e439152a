// Everything at once on a loaded module: packet threads (DHCP exchanges, ARP
// and IPv4 from many clients, offers from trusted and rogue servers),
// control-file writers and readers, device notifications, clock advances
// that run the timers, and dump requests, for a bounded time. Afterwards the
// tables must be consistent, every pair of spinlocks ever held at once must
// follow the module's lock order, and unload must leave nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/dhcp_snp_main.h"
#include "frames.h"
#include "invariants.h"
#include "netlink/dhcp_snp_netlink.h"
#include "router.h"
#include "sim/sim.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int stress_seconds = 30;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int stress_seconds = 30;
#else
constexpr int stress_seconds = 8;
#endif
#else
constexpr int stress_seconds = 8;
#endif

// The module's lock order: each pair (outer, inner) that may be held at once.
// Read-side sections take no lock and nest inside none of these rules; the
// waits for a grace period (synchronize_rcu, rcu_barrier) are never made
// under a spinlock or inside a section, which the platform reports.
const std::set<std::pair<std::string, std::string>> allowed_pairs = {
    {"hash_lock", "intf_table_lock"},
    {"dev_to_join_lock", "intf_table_lock"},
    {"dev_to_join_lock", "trust_lock"},
    {"dev_to_join_lock", "sercure_lock"},
};

frames::Mac mac_of(unsigned i)
{
	return {0x00, 0x1a, 0x2b, 0x01, static_cast<u8>(i >> 8), static_cast<u8>(i)};
}
frames::Ip4 ip_of(unsigned i)
{
	return {10, 5, static_cast<u8>(i >> 8), static_cast<u8>(i)};
}

void client_traffic(unsigned seed, const std::atomic<bool> &stop)
{
	const frames::Mac server{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	const frames::Mac rogue{0x00, 0xde, 0xad, 0xbe, 0xef, 0x00};
	for (unsigned n = 0; !stop.load(std::memory_order_relaxed); n++) {
		unsigned c = (seed * 7919 + n) % 300; // more clients than the table holds
		frames::DhcpFrame discover;
		discover.chaddr = mac_of(c);
		discover.msg_type(n % 3 ? 1 : 3).hostname("h" + std::to_string(c)).params({1, 3});
		sim::inject_frame("ra0", discover.build());
		frames::DhcpFrame reply;
		reply.src = (n % 5 == 0) ? rogue : server;
		reply.chaddr = mac_of(c);
		reply.yiaddr = ip_of(c);
		reply.msg_type(n % 2 ? 2 : 5)
		    .server_id({10, 0, 0, 1})
		    .mask({255, 255, 0, 0})
		    .lease(600 + n % 50);
		sim::inject_frame(n % 4 ? "eth1" : "ra0", reply.build());
		frames::ArpFrame arp;
		arp.sha = mac_of(c);
		arp.spa = ip_of(n % 7 ? c : c + 1);
		arp.tpa = {10, 0, 0, 1};
		sim::inject_frame("ra0", arp.build());
		frames::Ipv4Frame ip;
		ip.src = mac_of(c);
		ip.dst = mac_of(c + 1);
		ip.sip = ip_of(c);
		ip.dip = ip_of(c + 1);
		sim::inject_frame(n % 2 ? "ra0" : "eth1", ip.build());
		if (n % 11 == 0) {
			frames::DhcpFrame release;
			release.src = mac_of(c);
			release.chaddr = mac_of(c);
			release.sip = ip_of(c);
			release.msg_type(7);
			sim::inject_frame("ra0", release.build());
		}
	}
}

void writer(const std::atomic<bool> &stop)
{
	const char *writes[][2] = {
	    {"dhcp_snp_trust_intf", "br-lan_1 00:11:22:33:44:55\n"},
	    {"dhcp_snp_sercure_intf", "br-lan_1 br-lan_2\n"},
	    {"dhcp_snp_static_ipmac", "00:5e:00:00:00:01 10.9.0.1 00:5e:00:00:00:02 10.9.0.2\n"},
	    {"dhcp_snp_del_ipmac", "-d 00:1a:2b:01:00:07\n"},
	    {"dhcp_snp_arp_check", "1\n"},
	    {"dhcp_snp_ip_check", "1\n"},
	    {"dhcp_snp_escap_time", "0\n"},
	    {"dhcp_snp_enable", "0\n"},
	    {"dhcp_snp_enable", "1\n"},
	    {"dhcp_snp_del_ipmac", "-s -all\n"},
	};
	for (unsigned n = 0; !stop.load(std::memory_order_relaxed); n++) {
		const auto &w = writes[n % std::size(writes)];
		sim::proc_write(std::string("dhcp_snp/") + w[0], w[1]);
	}
}

void reader(const std::atomic<bool> &stop)
{
	const char *files[] = {"dhcp_snp_table",        "dhcp_snp_server",
	                       "dhcp_snp_trust_intf",   "dhcp_snp_sercure_intf",
	                       "dhcp_snp_static_ipmac", "dhcp_snp_escap_time"};
	for (unsigned n = 0; !stop.load(std::memory_order_relaxed); n++) {
		ssize_t err = 0;
		sim::proc_read_all(std::string("dhcp_snp/") + files[n % std::size(files)],
		                   1 + n % 700, &err);
	}
}

void devices(const std::atomic<bool> &stop)
{
	for (unsigned n = 0; !stop.load(std::memory_order_relaxed); n++) {
		sim::DeviceSpec desc;
		desc.name = "ra9";
		desc.wireless = true;
		sim::add_device(desc);
		sim::set_up("ra9");
		sim::join_bridge("ra9", n % 2 ? "br-lan_1" : "br-lan_2");
		sim::notify("ra0", NETDEV_UP);
		sim::unregister_device("ra9");
	}
}

void clock(const std::atomic<bool> &stop)
{
	while (!stop.load(std::memory_order_relaxed))
		sim::advance(2500);
}

void dumps(const std::atomic<bool> &stop)
{
	u32 port = sim::socket_open({.rcvbuf = 8192});
	std::vector<u8> req(20);
	nlmsghdr nlh{};
	nlh.nlmsg_len = 20;
	nlh.nlmsg_type = DHCP_SNP_GENL_ID;
	nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
	nlh.nlmsg_pid = port;
	std::memcpy(req.data(), &nlh, sizeof nlh);
	req[16] = DHCP_SNP_CMD_DUMP;
	req[17] = 1;
	while (!stop.load(std::memory_order_relaxed)) {
		sim::socket_send(port, req);
		sim::socket_recv(port);
	}
	sim::socket_close(port);
}

TEST(Stress, EverythingAtOnceKeepsTablesConsistentAndLocksInOrder)
{
	router::load_router(20, 4);
	sim::DeviceSpec br2;
	br2.name = "br-lan_2";
	sim::add_device(br2);
	sim::set_up("br-lan_2");
	u32 listener = sim::socket_open({.join_group = true, .rcvbuf = 65536});
	std::mutex reports_mutex;
	std::vector<std::string> reports;
	sim::on_lock_failure([&](const std::string &what) {
		std::lock_guard<std::mutex> guard(reports_mutex);
		reports.push_back(what);
	});
	sim::lock_checking(true);

	std::atomic<bool> stop{false};
	std::vector<std::thread> threads;
	for (unsigned t = 0; t < 4; t++)
		threads.emplace_back(client_traffic, t + 1, std::cref(stop));
	threads.emplace_back(writer, std::cref(stop));
	threads.emplace_back(reader, std::cref(stop));
	threads.emplace_back(devices, std::cref(stop));
	threads.emplace_back(clock, std::cref(stop));
	threads.emplace_back(dumps, std::cref(stop));
	auto end = std::chrono::steady_clock::now() + std::chrono::seconds(stress_seconds);
	while (std::chrono::steady_clock::now() < end) {
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		sim::socket_recv(listener); // keep the listener draining
	}
	stop = true;
	for (auto &t : threads)
		t.join();

	fuzz::check_invariants();
	auto pairs = sim::lock_pairs();
	for (const auto &[outer, inner] : pairs)
		EXPECT_TRUE(allowed_pairs.count({outer, inner}))
		    << inner << " taken while " << outer << " was held";
	// Updates look the bridge up under hash_lock: the checker must have seen it.
	EXPECT_TRUE(std::count(pairs.begin(), pairs.end(),
	                       std::pair<std::string, std::string>{"hash_lock", "intf_table_lock"}))
	    << "the lock-order checker recorded nothing";
	sim::lock_checking(false);
	EXPECT_TRUE(reports.empty())
	    << reports.size()
	    << " broken rules, the first: " << (reports.empty() ? "" : reports[0]);
	sim::on_lock_failure(nullptr);
	sim::socket_close(listener);
	cleanup_module();
	EXPECT_EQ(sim::rcu_callbacks_waiting(), 0);
	EXPECT_EQ(sim::live_allocations(), 0);
	sim::reset();
}

} // namespace
