// The cost of reading the binding table and of unloading a full module.
#include <benchmark/benchmark.h>

#include <string>

#include "core/dhcp_snp_main.h"
#include "router.h"
#include "sim/sim.h"

namespace {

// Read dhcp_snp_table with 160 bindings (128 dynamic, 32 static) as `cat` does.
void BM_read_table_160(benchmark::State &state)
{
	router::load_router(128, 32);
	ssize_t err = 0;
	std::string text = sim::proc_read_all("dhcp_snp/dhcp_snp_table", 65536, &err);
	if (err != 0 || text.empty())
		state.SkipWithError("reading dhcp_snp_table failed");
	for (auto _ : state) {
		text = sim::proc_read_all("dhcp_snp/dhcp_snp_table", 65536, &err);
		benchmark::DoNotOptimize(text.data());
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
	router::unload_router();
}
BENCHMARK(BM_read_table_160)->Unit(benchmark::kMicrosecond);

// Unload with 128 dynamic bindings: one delete event each, then everything freed.
void BM_unload_128(benchmark::State &state)
{
	for (auto _ : state) {
		state.PauseTiming();
		router::load_router(128, 0);
		state.ResumeTiming();
		cleanup_module();
		state.PauseTiming();
		sim::reset();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_unload_128)->Unit(benchmark::kMicrosecond);

} // namespace
