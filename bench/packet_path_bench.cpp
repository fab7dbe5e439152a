// The cost of the packet path, per frame, with hot caches.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "binding/dhcp_snp_aging.h"
#include "binding/dhcp_snp_binding.h"
#include "core/dhcp_snp_main.h"
#include "inspect/dhcp_snp_hook.h"
#include "router.h"
#include "sim/sim.h"

namespace {

using router::PreparedFrame;

// The router of every packet benchmark: 128 dynamic and 32 static bindings.
struct LoadedRouter {
	LoadedRouter() { router::load_router(128, 32); }
	~LoadedRouter() { router::unload_router(); }
};

std::unique_ptr<LoadedRouter> loaded;

void setup(const benchmark::State &)
{
	loaded = std::make_unique<LoadedRouter>();
}
void teardown(const benchmark::State &)
{
	loaded.reset();
}

unsigned int run_hook(PreparedFrame &f)
{
	return dhcp_snp_hook_func(nullptr, f.skb(), f.state());
}

void run_frame(benchmark::State &state, PreparedFrame &f, unsigned int want)
{
	if (run_hook(f) != want)
		state.SkipWithError("unexpected verdict");
	for (auto _ : state)
		benchmark::DoNotOptimize(run_hook(f));
	state.SetItemsProcessed(state.iterations());
}

// The floor: reading the headers the hook looks at, and nothing else.
void BM_floor_read_headers(benchmark::State &state)
{
	frames::Ipv4Frame ip;
	ip.src = router::client_mac(5);
	ip.sip = router::client_ip(5);
	PreparedFrame f("ra0", ip.build());
	for (auto _ : state) {
		struct sk_buff *skb = f.skb();
		benchmark::DoNotOptimize(skb);
		const u8 *nh = skb_network_header(skb);
		const u8 *mac = skb_mac_header(skb);
		u32 v = skb->protocol ^ nh[9] ^ (nh[0] & 15u) ^ mac[6] ^ mac[11];
		u32 saddr;
		__builtin_memcpy(&saddr, nh + 12, 4);
		v ^= saddr ^ static_cast<u32>(skb->dev->ifindex);
		benchmark::DoNotOptimize(v);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_floor_read_headers)->Setup(setup)->Teardown(teardown);

// (a) a frame that is neither IPv4 nor ARP.
void BM_hook_non_ip(benchmark::State &state)
{
	std::vector<u8> bytes(60, 0);
	bytes[12] = 0x86;
	bytes[13] = 0xdd; // IPv6
	PreparedFrame f("eth1", bytes);
	run_frame(state, f, NF_ACCEPT);
}
BENCHMARK(BM_hook_non_ip)->Setup(setup)->Teardown(teardown);

// (b) IPv4 from a wired port while no binding lacks its address.
void BM_hook_ipv4_wired(benchmark::State &state)
{
	frames::Ipv4Frame ip;
	ip.src = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	ip.dst = router::client_mac(7);
	ip.sip = {10, 0, 0, 1};
	ip.dip = router::client_ip(7);
	PreparedFrame f("eth1", ip.build());
	run_frame(state, f, NF_ACCEPT);
}
BENCHMARK(BM_hook_ipv4_wired)->Setup(setup)->Teardown(teardown);

// (c) IPv4 and ARP checked on the secure port: the sender bound (hit) or
// bound to another address (miss, the whole bucket walked).
PreparedFrame secure_ipv4(unsigned client, bool hit)
{
	frames::Ipv4Frame ip;
	ip.src = router::client_mac(client);
	ip.dst = {0x02, 0, 0, 0, 0, 2};
	ip.sip = hit ? router::client_ip(client) : frames::Ip4{192, 0, 2, 1};
	ip.dip = {8, 8, 8, 8};
	return PreparedFrame("ra0", ip.build());
}

void BM_hook_ipv4_secure(benchmark::State &state)
{
	bool hit = state.range(0);
	PreparedFrame f = secure_ipv4(77, hit);
	run_frame(state, f, hit ? NF_ACCEPT : NF_DROP);
}
BENCHMARK(BM_hook_ipv4_secure)->Arg(1)->Arg(0)->ArgName("hit")->Setup(setup)->Teardown(teardown);

void BM_hook_arp_secure(benchmark::State &state)
{
	bool hit = state.range(0);
	frames::ArpFrame arp;
	arp.sha = router::client_mac(77);
	arp.spa = hit ? router::client_ip(77) : frames::Ip4{192, 0, 2, 1};
	arp.tpa = {10, 0, 0, 1};
	PreparedFrame f("ra0", arp.build());
	run_frame(state, f, hit ? NF_ACCEPT : NF_DROP);
}
BENCHMARK(BM_hook_arp_secure)->Arg(1)->Arg(0)->ArgName("hit")->Setup(setup)->Teardown(teardown);

// (d) one whole exchange for a new client: DISCOVER, OFFER, REQUEST, ACK,
// with their events. Each iteration serves another of a batch of clients;
// the batch's bindings are released between batches (not timed), so the
// timer is stopped once per batch rather than once per exchange.
frames::Mac exchange_client(unsigned i)
{
	return {0x00, 0x77, 0x77, 0x00, static_cast<u8>(i >> 8), static_cast<u8>(i)};
}

std::vector<u8> client_message(unsigned i, int type)
{
	frames::DhcpFrame f;
	f.chaddr = exchange_client(i);
	f.msg_type(type).hostname("bench").params({1, 3, 6});
	if (type == 3)
		f.vendor("bench-os");
	return f.build();
}

std::vector<u8> server_message(unsigned i, int type)
{
	frames::DhcpFrame f;
	f.src = frames::Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	f.chaddr = exchange_client(i);
	f.yiaddr = {10, 7, static_cast<u8>(i >> 8), static_cast<u8>(i)};
	f.msg_type(type).server_id({10, 0, 0, 1}).mask({255, 255, 0, 0}).lease(86400);
	return f.build();
}

void release_clients(unsigned count)
{
	for (unsigned i = 0; i < count; i++) {
		dhcp_snp_entry key{};
		auto mac = exchange_client(i);
		dhcp_snp_push_dhcp_data(&key, 0, 0, nullptr, DHCP_SNP_TYPE_DYNAMIC, 0, mac.data());
		dhcp_snp_anti_attack_del_ipmac(&key);
	}
}

// The four frames of one client's exchange, ready for the hook.
struct Exchange {
	explicit Exchange(unsigned i)
	    : discover("ra0", client_message(i, 1)), offer("eth1", server_message(i, 2)),
	      request("ra0", client_message(i, 3)), ack("eth1", server_message(i, 5))
	{
	}
	PreparedFrame discover, offer, request, ack;
};

void BM_dhcp_exchange(benchmark::State &state)
{
	constexpr unsigned batch = 64;
	std::vector<std::unique_ptr<Exchange>> exchanges;
	for (unsigned i = 0; i < batch; i++)
		exchanges.push_back(std::make_unique<Exchange>(i));
	// The bench router is full (128 dynamic): make room for the batch.
	for (unsigned i = 0; i < batch; i++) {
		dhcp_snp_entry key{};
		auto victim = router::client_mac(127 - i);
		dhcp_snp_push_dhcp_data(&key, 0, 0, nullptr, DHCP_SNP_TYPE_DYNAMIC, 0,
		                        victim.data());
		dhcp_snp_anti_attack_del_ipmac(&key);
	}
	// One exchange outside the timing must bind its client.
	s32 before = dhcp_snp_dyn_num;
	run_hook(exchanges[0]->discover);
	if (dhcp_snp_dyn_num != before + 1)
		state.SkipWithError("the exchange did not bind its client");
	release_clients(1);
	unsigned next = 0;
	for (auto _ : state) {
		Exchange &x = *exchanges[next];
		run_hook(x.discover);
		run_hook(x.offer);
		run_hook(x.request);
		run_hook(x.ack);
		if (++next == batch) {
			state.PauseTiming();
			release_clients(batch);
			// The clock does not move here: free the released entries now,
			// as a kernel's grace period would long before the next batch.
			rcu_barrier();
			next = 0;
			state.ResumeTiming();
		}
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_dhcp_exchange)->Setup(setup)->Teardown(teardown);

// (e) the secure-port check of (c) from several threads at once, each its own client.
void BM_hook_ipv4_secure_threads(benchmark::State &state)
{
	PreparedFrame f = secure_ipv4(static_cast<unsigned>(state.thread_index()) * 13 + 1, true);
	run_frame(state, f, NF_ACCEPT);
}
BENCHMARK(BM_hook_ipv4_secure_threads)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime()
    ->Setup(setup)
    ->Teardown(teardown);

// (f) the check of (e) from 4 threads while a writer rewrites bindings and
// ages them: it refreshes every client's binding in turn with an ACK,
// releases and binds again the clients 100 to 127 (none of them checked) and
// every 30 rounds moves the clock on by an aging period, which runs the aging
// and frees what the releases unlinked.
struct BindingWriter {
	BindingWriter()
	{
		for (unsigned i = 0; i < 128; i++) {
			frames::DhcpFrame ack;
			ack.src = frames::Mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
			ack.chaddr = router::client_mac(i);
			ack.yiaddr = router::client_ip(i);
			ack.msg_type(5)
			    .server_id({10, 0, 0, 1})
			    .mask({255, 255, 0, 0})
			    .lease(86400);
			acks.push_back(std::make_unique<PreparedFrame>("eth1", ack.build()));
			frames::DhcpFrame client;
			client.chaddr = router::client_mac(i);
			releases.push_back(
			    std::make_unique<PreparedFrame>("ra0", client.msg_type(7).build()));
			discovers.push_back(
			    std::make_unique<PreparedFrame>("ra0", client.msg_type(1).build()));
		}
		thread = std::thread([this] { run(); });
	}
	~BindingWriter()
	{
		stop = true;
		thread.join();
	}
	void run()
	{
		for (unsigned n = 0; !stop.load(std::memory_order_relaxed); n++) {
			run_hook(*acks[n % 128]);
			unsigned churn = 100 + n % 28;
			run_hook(*releases[churn]);
			run_hook(*discovers[churn]);
			run_hook(*acks[churn]);
			// One aging run per 30 rounds: the clock moves by an aging
			// period at a time, so the simulator's grace period (which
			// interrupts every reader) comes once per aging run too.
			if (n % 30 == 29)
				sim::advance(DHCP_SNP_AGING_TIMER_TICKS);
		}
	}
	std::vector<std::unique_ptr<PreparedFrame>> acks, releases, discovers;
	std::atomic<bool> stop{false};
	std::thread thread;
};

std::unique_ptr<BindingWriter> writer;

void setup_with_writer(const benchmark::State &state)
{
	setup(state);
	writer = std::make_unique<BindingWriter>();
}
void teardown_with_writer(const benchmark::State &state)
{
	writer.reset();
	teardown(state);
}

void BM_hook_ipv4_secure_writer_threads(benchmark::State &state)
{
	PreparedFrame f = secure_ipv4(static_cast<unsigned>(state.thread_index()) * 13 + 1, true);
	run_frame(state, f, NF_ACCEPT);
}
BENCHMARK(BM_hook_ipv4_secure_writer_threads)
    ->Threads(4)
    ->UseRealTime()
    ->Setup(setup_with_writer)
    ->Teardown(teardown_with_writer);

} // namespace

namespace {

// What limited (e) when the check took locks: one global spinlock taken and
// released by every thread, nothing else. The secure-port check now takes
// none on its way (read-side sections only).
spinlock_t contended_lock;

void BM_spinlock_alone_threads(benchmark::State &state)
{
	for (auto _ : state) {
		spin_lock_bh(&contended_lock);
		spin_unlock_bh(&contended_lock);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_spinlock_alone_threads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

// What the checks take instead: one read-side section entered and left.
void BM_rcu_read_alone_threads(benchmark::State &state)
{
	for (auto _ : state) {
		rcu_read_lock();
		rcu_read_unlock();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_rcu_read_alone_threads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

} // namespace
