/*
 * Walks the command line one argument at a time, filling Args as it goes, and leaves until the end
 * the check that a command was seen and the directory is not empty; help returns before that
 * check.
 */
#include "ctl_args.h"

#include <limits>

#include "command_line.h"
#include "number.h"

namespace ctl {

namespace {

// Starts above the char values, so a long option's id cannot equal a short option's letter such as
// 'h'.
enum Id { files = 256, port };

constexpr dhcp_snp::LongOption kLongOptions[] = {
    {"help", false, 'h'},
    {"files", true, files},
    {"port", true, port},
};

} // namespace

std::optional<Args> parse_args(int argc, char *const *argv, std::uint32_t default_port)
{
	using Kind = dhcp_snp::Argument::Kind;
	Args a;
	a.port = default_port;
	dhcp_snp::CommandLine line(argc, argv, "h", kLongOptions);
	while (const auto arg = line.next()) {
		if (arg->kind == Kind::word && a.command.empty() && arg->value == "status") {
			a.command = arg->value;
		} else if (arg->kind == Kind::word && a.command.empty() && arg->value == "apply") {
			const auto file = line.next_word();
			if (!file)
				return std::nullopt;
			a.command = arg->value;
			a.file = *file;
		} else if (arg->kind != Kind::option) {
			// Once command is set, a further word fits neither branch above and lands here:
			// "status status" is refused.
			return std::nullopt;
		} else if (arg->id == 'h') {
			a.help = true;
			return a;
		} else if (arg->id == files) {
			a.dir = arg->value;
			a.dir_given = true;
		} else {
			const auto n = dhcp_snp::parse_number(
			    arg->value, 0, std::numeric_limits<std::uint32_t>::max());
			if (!n)
				return std::nullopt;
			a.port = static_cast<std::uint32_t>(*n);
		}
	}
	if (a.command.empty() || a.dir.empty())
		return std::nullopt;
	return a;
}

} // namespace ctl
