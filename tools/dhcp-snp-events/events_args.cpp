/*
 * Turns the command line into an Args, or into nothing when it is wrong. parse_args takes one
 * argument at a time, keeps the single command word itself and hands options to take, which stores
 * them. Combinations are checked only after the loop, since options may precede the command. Help
 * returns at once and skips that check, but a wrong argument before it still fails.
 */
#include "events_args.h"

#include <limits>

#include "command_line.h"
#include "number.h"

namespace events {

namespace {

// Starts above any character code, so a long option's id cannot collide with 'h'.
enum Id { json = 256, drops, kernel, daemon, raw, port, files, rcvbuf };

constexpr dhcp_snp::LongOption kLongOptions[] = {
    {"help", false, 'h'},      {"json", false, json},     {"drops", false, drops},
    {"kernel", false, kernel}, {"daemon", false, daemon}, {"raw", false, raw},
    {"port", true, port},      {"files", true, files},    {"rcvbuf", true, rcvbuf},
};

// One option into a; false when its value is wrong.
bool take(const dhcp_snp::Argument &arg, Args &a)
{
	switch (arg.id) {
	case json:
		a.format = Format::json;
		return true;
	case drops:
		a.drops = true;
		return true;
	case kernel:
		a.target = Target::kernel;
		return true;
	case daemon:
		a.target = Target::daemon;
		return true;
	case raw:
		a.format = Format::text;
		return true;
	case files:
		a.files = arg.value;
		return !a.files.empty();
	case port: {
		const auto n =
		    dhcp_snp::parse_number(arg.value, 0, std::numeric_limits<std::uint32_t>::max());
		a.port = static_cast<std::uint32_t>(n.value_or(0));
		return n.has_value();
	}
	// Only rcvbuf is left here. 0 is refused, so a stored 0 means the option was not given, which
	// parse_args relies on.
	default: {
		const auto n = dhcp_snp::parse_number(arg.value, 1, 1 << 30);
		a.rcvbuf = static_cast<int>(n.value_or(0));
		return n.has_value();
	}
	}
}

} // namespace

std::optional<Args> parse_args(int argc, char *const *argv)
{
	using Kind = dhcp_snp::Argument::Kind;
	Args a;
	dhcp_snp::CommandLine line(argc, argv, "h", kLongOptions);
	while (const auto arg = line.next()) {
		// A second command word fails the empty() test and falls to the next branch, which rejects
		// it.
		if (arg->kind == Kind::word && a.command.empty() &&
		    (arg->value == "listen" || arg->value == "dump" || arg->value == "counters")) {
			a.command = arg->value;
		} else if (arg->kind != Kind::option) {
			return std::nullopt;
		} else if (arg->id == 'h') {
			a.help = true;
			return a;
		} else if (!take(*arg, a)) {
			return std::nullopt;
		}
	}
	if (a.command.empty() || (a.command != "listen" && (a.rcvbuf || a.drops)) ||
	    (a.command == "counters" && a.format == Format::text))
		return std::nullopt;
	return a;
}

} // namespace events
