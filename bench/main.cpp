// Runs every benchmark and, after Google Benchmark's own table, prints each
// figure as a multiple of the floor (reading the frame's headers alone) and as
// a share of the 67.2 ns that one 64-byte frame has at 10 Gb/s line rate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double line_rate_ns = 67.2;

class FloorReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run &r : runs) {
			if (r.error_occurred || r.iterations == 0)
				continue;
			// With repetitions, the median stands for the benchmark.
			if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
				continue;
			// The latency samplers report their own percentiles as counters.
			if (r.counters.count("p99_ns"))
				continue;
			double ns = r.GetAdjustedRealTime() * scale_to_ns(r.time_unit);
			std::string name = r.benchmark_name();
			if (name.find("floor") != std::string::npos)
				floor_ns_ = ns;
			results_.push_back({name, ns});
		}
	}

	void Finalize() override
	{
		ConsoleReporter::Finalize();
		std::printf("\n%-48s %12s %10s %10s\n", "benchmark", "ns/op", "x floor",
		            "of 67.2ns");
		for (const auto &[name, ns] : results_) {
			double mult = floor_ns_ > 0 ? ns / floor_ns_ : 0;
			std::printf("%-48s %12.1f %10.1f %9.0f%%\n", name.c_str(), ns, mult,
			            100.0 * ns / line_rate_ns);
		}
	}

private:
	static double scale_to_ns(benchmark::TimeUnit u)
	{
		switch (u) {
		case benchmark::kSecond:
			return 1e9;
		case benchmark::kMillisecond:
			return 1e6;
		case benchmark::kMicrosecond:
			return 1e3;
		default:
			return 1;
		}
	}

	double floor_ns_ = 0;
	std::vector<std::pair<std::string, double>> results_;
};

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	FloorReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}
