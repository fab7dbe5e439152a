// Commands of the clock and of the module's life: jiffies, advance, load, unload.
#include "core/dhcp_snp_main.h"
#include "runner.h"
#include "sim/sim.h"

namespace runner {

void cmd_jiffies(State &, Args args)
{
	expect_count(args, 1, 1, "jiffies N");
	// A negative value counts back from the wrap of the 32-bit counter.
	const long long n = number_arg(args[0], -(1LL << 31), 0xffffffffLL, args[0]);
	sim::set_jiffies(static_cast<u32>(n));
}

void cmd_advance(State &, Args args)
{
	expect_count(args, 1, 1, "advance N");
	sim::advance(static_cast<u32>(number_arg(args[0], 0, 0xffffffffLL, args[0])));
}

void cmd_load(State &, Args args)
{
	expect_count(args, 0, 0, "load");
	print_line("load = " + std::to_string(init_module()));
}

void cmd_unload(State &, Args args)
{
	expect_count(args, 0, 0, "unload");
	cleanup_module();
	print_line("unload");
}

} // namespace runner
