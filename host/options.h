// The command line of dhcp-snpd.
#pragma once

#include <string>
#include <vector>

#include "live/live.h"

namespace snpd {

struct Options {
	live::HostConfig host; // mount point, port id, wireless ports, workers, start tick
	std::string settings;  // --settings: the file applied once the module is up
	int verbosity = 0;     // one per -v
	bool help = false;     // -h or --help: print the usage and stop
};

// Parse the arguments after the program name; false with a reason.
bool parse_options(const std::vector<std::string> &args, Options &out, std::string &err);

extern const char *const USAGE;

} // namespace snpd
