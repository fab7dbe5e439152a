// dhcp-snp-web's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control_files.h"
#include "live/netlink_port.h"

namespace web {

struct Args {
	std::string dir = ctlfiles::kProcDir;
	bool dir_given = false;
	std::string address = "127.0.0.1";
	int port = 8067;
	std::uint32_t netlink_port = live::DHCP_SNP_DAEMON_PORTID;
	std::vector<std::string> allow_hosts;
	bool help = false;
};

// The arguments after argv[0]; nothing for a wrong command line, also when
// it asks for the help as well (-h or --help).
std::optional<Args> parse_args(int argc, char *const *argv);

} // namespace web
