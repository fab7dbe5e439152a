// Runs every benchmark and, after Google Benchmark's own table, prints each
// figure as a multiple of the floor (reading the frame's headers alone) and as
// a share of the 67.2 ns that one 64-byte frame has at 10 Gb/s line rate;
// then, for every benchmark run from 1 and from 8 threads, how it scales.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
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
			if (r.threads == 1 || r.threads == 8) {
				Scaling &s = scaling_[r.run_name.function_name];
				(r.threads == 1 ? s.one : s.eight) = {
				    ns, r.GetAdjustedCPUTime() * scale_to_ns(r.time_unit)};
			}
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
		print_scaling();
	}

private:
	// One thread count's figures: wall time per frame of all threads
	// together, and processor time per frame of one thread.
	struct Figures {
		double real_ns = 0;
		double cpu_ns = 0;
	};
	struct Scaling {
		Figures one, eight;
	};

	// The speed-up from 1 to 8 threads, the growth of one thread's own
	// cost per frame (1.0 when threads do not slow each other down: on a
	// shared or virtual host, other work on the same physical core raises
	// it as much as a shared cache line does) and, last, the secure check's
	// speed-up as a share of the bare read-side section's.
	void print_scaling() const
	{
		std::printf("\n%-48s %12s %17s\n", "from 1 to 8 threads", "speed-up",
		            "cost per thread");
		for (const auto &[name, s] : scaling_) {
			if (s.one.real_ns <= 0 || s.eight.real_ns <= 0 || s.one.cpu_ns <= 0)
				continue;
			std::printf("%-48s %12.2f %17.2f\n", name.c_str(),
			            s.one.real_ns / s.eight.real_ns, s.eight.cpu_ns / s.one.cpu_ns);
		}
		double check = speed_up("BM_hook_ipv4_secure_threads");
		double bare = speed_up("BM_rcu_read_alone_threads");
		if (check > 0 && bare > 0)
			std::printf("secure check's speed-up / bare section's: %.2f\n",
			            check / bare);
	}

	double speed_up(const std::string &name) const
	{
		auto it = scaling_.find(name);
		if (it == scaling_.end() || it->second.eight.real_ns <= 0)
			return 0;
		return it->second.one.real_ns / it->second.eight.real_ns;
	}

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
	std::map<std::string, Scaling> scaling_; // by benchmark function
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
