// dhcp-snp-events' command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "events_client.h"
#include "live/netlink_port.h"

namespace events {

// Which family to talk to: the kernel module's if it is there, or as told.
enum class Target { automatic, kernel, daemon };

struct Args {
	std::string command; // "listen", "dump" or "counters"; empty with help
	std::uint32_t port = live::DHCP_SNP_DAEMON_PORTID;
	Format format = Format::readable;
	int rcvbuf = 0;
	Target target = Target::automatic;
	std::string files;  // the control files, for the bridges of clients
	bool drops = false; // listen to the drops group
	bool help = false;  // -h or --help: the rest is not looked at
};

// The arguments after argv[0]; nothing for a wrong command line. Options
// stand before or after the command.
std::optional<Args> parse_args(int argc, char *const *argv);

} // namespace events
