// Commands that change the simulated host's devices and bridges.
#include <climits>

#include "frames.h"
#include "runner.h"
#include "sim/sim.h"

namespace runner {

namespace {

// A device operation that the simulated host refused.
void check(int result, std::string_view what)
{
	// Zero counts as success and any other value throws, so a refused operation ends the script. A
	// result of -22 for "up eth0" reads "up eth0 failed: -22".
	if (result != 0)
		throw ScriptError(std::string(what) + " failed: " + std::to_string(result));
}

// The opposite of require_device, for commands that bring a new name into the host.
void require_free(std::string_view name)
{
	if (sim::find_device(name))
		throw ScriptError("device " + std::string(name) + " exists");
}

// Each function parses the value v but reports the whole token t, so mac=zz fails as "bad argument
// mac=zz". When a key is repeated, the last one wins.
constexpr Key<sim::DeviceSpec> kDevKeys[] = {
    {"ifindex",
     [](sim::DeviceSpec &d, std::string_view v, std::string_view t) {
	     // Linux never gives an interface index 0, so a script cannot ask for it.
	     d.ifindex = static_cast<int>(number_arg(v, 1, INT_MAX, t));
     }},
    {"mac",
     [](sim::DeviceSpec &d, std::string_view v, std::string_view t) {
	     const auto mac = frames::parse_mac(std::string(v));
	     if (!mac)
		     bad_argument(t);
	     d.mac = *mac;
     }},
    {"wireless", [](sim::DeviceSpec &d, std::string_view, std::string_view) { d.wireless = true; },
     true},
    {"type",
     [](sim::DeviceSpec &d, std::string_view v, std::string_view t) {
	     d.type = static_cast<unsigned short>(number_arg(v, 0, 0xffff, t));
     }},
    {"addrlen",
     [](sim::DeviceSpec &d, std::string_view v, std::string_view t) {
	     // The range is checked before the cast, which would otherwise turn 256 into 0.
	     d.addr_len = static_cast<unsigned char>(number_arg(v, 0, 0xff, t));
     }},
};

} // namespace

void cmd_dev(State &, Args args)
{
	// Passing args.size() as the maximum sets no upper limit; apply_keys judges the arguments
	// after the name.
	expect_count(args, 1, args.size(),
	             "dev NAME [ifindex=N] [mac=MAC] [wireless] [type=N] [addrlen=N]");
	sim::DeviceSpec desc;
	desc.name = args[0];
	apply_keys<sim::DeviceSpec>(kDevKeys, args.subspan(1), desc);
	require_free(desc.name);
	check(sim::add_device(desc), "dev " + desc.name);
}

void cmd_up(State &, Args args)
{
	expect_count(args, 1, 1, "up NAME");
	require_device(args[0]);
	check(sim::set_up(args[0]), "up " + args[0]);
}

void cmd_join(State &, Args args)
{
	expect_count(args, 2, 2, "join NAME BRIDGE");
	require_device(args[0]);
	// This proves only that a device of that name exists, not that it is a bridge.
	if (!sim::find_device(args[1]))
		throw ScriptError("unknown bridge " + args[1]);
	check(sim::join_bridge(args[0], args[1]), "join " + args[0] + " " + args[1]);
}

void cmd_leave(State &, Args args)
{
	expect_count(args, 1, 1, "leave NAME");
	require_device(args[0]);
	check(sim::leave_bridge(args[0]), "leave " + args[0]);
}

void cmd_unregister(State &, Args args)
{
	expect_count(args, 1, 1, "unregister NAME");
	require_device(args[0]);
	check(sim::unregister_device(args[0]), "unregister " + args[0]);
}

void cmd_rename(State &, Args args)
{
	expect_count(args, 2, 2, "rename NAME NEW");
	require_device(args[0]);
	// Renaming a device to its own name fails here too, because the name is already in use.
	require_free(args[1]);
	check(sim::rename_device(args[0], args[1]), "rename " + args[0] + " " + args[1]);
}

void cmd_notify(State &, Args args)
{
	expect_count(args, 2, 2, "notify NAME CODE");
	require_device(args[0]);
	// Negative codes are refused, since the cast to unsigned long would make them huge.
	const long long code = number_arg(args[1], 0, LLONG_MAX, args[1]);
	check(sim::notify(args[0], static_cast<unsigned long>(code)), "notify " + args[0]);
}

} // namespace runner
