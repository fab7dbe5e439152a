// Injected failures and the host's state: fail, stat.
#include <climits>

#include "runner.h"
#include "sim/sim.h"

namespace runner {

namespace {

// Arms failures in the simulated host and prints its counters. cmd_fail finds the row of the
// requested kind, checks the arguments after the kind against that row's bounds and calls its
// function, which parses them and passes them to the simulation. Arming prints nothing.
struct FailKind {
	std::string_view name;
	std::size_t min, max; // arguments after the kind
	std::string_view usage;
	void (*arm)(Args args);
};

// The bounds let each function index its arguments unchecked: a row that reads a[0] needs a
// minimum of 1.
constexpr FailKind kFailKinds[] = {
    {"alloc", 1, 2, "fail alloc N [COUNT]",
     [](Args a) {
	     const auto nth = static_cast<unsigned>(number_arg(a[0], 1, UINT_MAX, a[0]));
	     // "fail alloc 3" passes 3 and 1; "fail alloc 3 2" passes 3 and 2.
	     const auto count =
	         a.size() > 1 ? static_cast<unsigned>(number_arg(a[1], 0, UINT_MAX, a[1])) : 1u;
	     sim::fail_alloc(nth, count);
     }},
    {"hook", 0, 0, "fail hook", [](Args) { sim::fail_hook(); }},
    {"proc", 1, 1, "fail proc NAME", [](Args a) { sim::fail_proc(a[0]); }},
    {"notifier", 1, 1, "fail notifier E",
     [](Args a) {
	     sim::fail_notifier(static_cast<int>(number_arg(a[0], INT_MIN, INT_MAX, a[0])));
     }},
    {"genl", 0, 0, "fail genl", [](Args) { sim::fail_genl(); }},
    {"user", 0, 0, "fail user", [](Args) { sim::fail_user(); }},
};

} // namespace

void cmd_fail(State &, Args args)
{
	expect_count(args, 1, args.size(), "fail alloc|hook|proc|notifier|genl|user ...");
	for (const FailKind &kind : kFailKinds) {
		if (kind.name != args[0])
			continue;
		const Args rest = args.subspan(1);
		// The kind is not counted, so "fail alloc 3 2 9" reports "bad argument 9".
		expect_count(rest, kind.min, kind.max, kind.usage);
		kind.arm(rest);
		return;
	}
	bad_argument(args[0]);
}

void cmd_stat(State &, Args args)
{
	expect_count(args, 0, 0, "stat");
	const sim::Stat s = sim::stat();
	print_line("stat allocs=" + std::to_string(s.allocs) + " hook=" + std::to_string(s.hook) +
	           " notifier=" + std::to_string(s.notifier) + " genl=" + std::to_string(s.genl) +
	           " timers=" + std::to_string(s.timers) + " proc=" + std::to_string(s.proc));
}

} // namespace runner
