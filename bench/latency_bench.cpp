// Per-frame latency of the secure-port checks: the median and the 99th
// percentile of single hook calls, timed with the time-stamp counter (the
// cost of reading the counter itself subtracted).
#if defined(__x86_64__) || defined(__i386__)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <x86intrin.h>

#include "core/dhcp_snp_main.h"
#include "inspect/dhcp_snp_hook.h"
#include "router.h"

namespace {

using router::PreparedFrame;

// Time-stamp counter ticks per nanosecond, measured against the steady clock.
double tsc_per_ns()
{
	auto t0 = std::chrono::steady_clock::now();
	u64 c0 = __rdtsc();
	while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(20)) {
	}
	u64 c1 = __rdtsc();
	double ns =
	    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
	return static_cast<double>(c1 - c0) / ns;
}

double percentile(std::vector<u64> &v, double p)
{
	size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
	std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
	return static_cast<double>(v[k]);
}

void latency(benchmark::State &state, PreparedFrame &f)
{
	constexpr size_t samples = 1 << 20;
	std::vector<u64> took(samples), empty(samples);
	unsigned aux;
	for (size_t i = 0; i < samples; i++) {
		u64 a = __rdtscp(&aux);
		u64 b = __rdtscp(&aux);
		empty[i] = b - a;
	}
	for (auto _ : state) {
		for (size_t i = 0; i < samples; i++) {
			u64 a = __rdtscp(&aux);
			benchmark::DoNotOptimize(dhcp_snp_hook_func(nullptr, f.skb(), f.state()));
			u64 b = __rdtscp(&aux);
			took[i] = b - a;
		}
	}
	double per_ns = tsc_per_ns();
	double overhead = percentile(empty, 0.5);
	state.counters["p50_ns"] = (percentile(took, 0.5) - overhead) / per_ns;
	state.counters["p99_ns"] = (percentile(took, 0.99) - overhead) / per_ns;
}

void BM_latency_ipv4_secure_hit(benchmark::State &state)
{
	router::load_router(128, 32);
	frames::Ipv4Frame ip;
	ip.src = router::client_mac(77);
	ip.dst = {0x02, 0, 0, 0, 0, 2};
	ip.sip = router::client_ip(77);
	ip.dip = {8, 8, 8, 8};
	PreparedFrame f("ra0", ip.build());
	latency(state, f);
	router::unload_router();
}
BENCHMARK(BM_latency_ipv4_secure_hit)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_latency_arp_secure_hit(benchmark::State &state)
{
	router::load_router(128, 32);
	frames::ArpFrame arp;
	arp.sha = router::client_mac(77);
	arp.spa = router::client_ip(77);
	arp.tpa = {10, 0, 0, 1};
	PreparedFrame f("ra0", arp.build());
	latency(state, f);
	router::unload_router();
}
BENCHMARK(BM_latency_arp_secure_hit)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
#endif // x86: the time-stamp counter
