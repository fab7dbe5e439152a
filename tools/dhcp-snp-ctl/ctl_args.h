// dhcp-snp-ctl's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control_files.h"

namespace ctl {

struct Args {
	std::string command; // "status" or "apply"; empty with help
	std::string dir = ctlfiles::kProcDir;
	std::string file; // apply's
	bool dir_given = false;
	std::uint32_t port = 0; // dhcp-snpd's netlink port id
	bool help = false;      // -h or --help: the rest is not looked at
};

// The arguments after argv[0]; nothing for a wrong command line. Options
// stand before or after the command; port is --port's default.
std::optional<Args> parse_args(int argc, char *const *argv, std::uint32_t port);

} // namespace ctl
