// Parsing of dhcp-snpd's options: "--name value" or "--name=value".
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace snpd {

const char *const USAGE =
    "usage: dhcp-snpd [--mount DIR] [--settings FILE] [--netlink-port N]\n"
    "                 [--wireless IFNAME]... [--workers N] [--jiffies N] [-v]...\n"
    "       dhcp-snpd --version\n"
    "  --mount DIR         where the ten control files appear (default /run/dhcp_snp)\n"
    "  --settings FILE     applied as dhcp-snp-ctl apply does, at every start, before\n"
    "                      the daemon says it is ready (a file that is not there is\n"
    "                      skipped; a wrong one leaves the module's defaults)\n"
    "  --netlink-port N    the port id requests are sent to (default 0x44534e50)\n"
    "  --wireless IFNAME   take IFNAME as a wireless port (repeatable)\n"
    "  --workers N         frame worker threads, 1 to 256 (default: one per processor)\n"
    "  --jiffies N         the tick counter's start value (default 4294892296, which\n"
    "                      wraps five minutes after start)\n"
    "  -v                  tell what the platform does (-vv: every notification)\n"
    "Runs until SIGINT or SIGTERM; SIGUSR1 prints the verdicts per device (the\n"
    "module's drops are read through its family: dhcp-snp-events counters).\n";

namespace {

// A number in decimal or, with 0x, hexadecimal, within [lo, hi].
bool parse_number(const std::string &text, unsigned long long lo, unsigned long long hi,
                  unsigned long long &out)
{
	if (text.empty() || text[0] == '-' || text[0] == '+')
		return false;
	errno = 0;
	char *end = nullptr;
	unsigned long long v = std::strtoull(text.c_str(), &end, 0);
	if (errno != 0 || *end != '\0' || v < lo || v > hi)
		return false;
	out = v;
	return true;
}

bool valid_ifname(const std::string &name)
{
	return !name.empty() && name.size() < 16 &&
	       name.find_first_of("/: \t\n") == std::string::npos;
}

} // namespace

bool parse_options(const std::vector<std::string> &args, Options &out, std::string &err)
{
	constexpr unsigned long long U32_MAX = std::numeric_limits<std::uint32_t>::max();
	for (size_t i = 0; i < args.size(); ++i) {
		std::string arg = args[i];
		if (arg == "-h" || arg == "--help") {
			out.help = true;
			continue;
		}
		if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-' &&
		    arg.find_first_not_of('v', 1) == std::string::npos) {
			out.verbosity += static_cast<int>(arg.size() - 1);
			continue;
		}
		std::string value;
		bool inline_value = false;
		if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
			value = arg.substr(eq + 1);
			arg = arg.substr(0, eq);
			inline_value = true;
		}
		bool takes_value = arg == "--mount" || arg == "--settings" ||
		                   arg == "--netlink-port" || arg == "--wireless" ||
		                   arg == "--workers" || arg == "--jiffies";
		if (!takes_value) {
			err = "unknown option " + args[i];
			return false;
		}
		if (!inline_value) {
			if (i + 1 >= args.size()) {
				err = arg + " needs a value";
				return false;
			}
			value = args[++i];
		}
		unsigned long long n = 0;
		if (arg == "--mount") {
			if (value.empty()) {
				err = "--mount needs a directory";
				return false;
			}
			out.host.mount_dir = value;
		} else if (arg == "--settings") {
			if (value.empty()) {
				err = "--settings needs a file";
				return false;
			}
			out.settings = value;
		} else if (arg == "--netlink-port") {
			// Port id 0 is the kernel's.
			if (!parse_number(value, 1, U32_MAX, n)) {
				err = "--netlink-port: not a port id (1 to 4294967295): " + value;
				return false;
			}
			out.host.netlink_port = static_cast<std::uint32_t>(n);
		} else if (arg == "--wireless") {
			if (!valid_ifname(value)) {
				err = "--wireless: not a device name: " + value;
				return false;
			}
			out.host.wireless.push_back(value);
		} else if (arg == "--workers") {
			if (!parse_number(value, 1, 256, n)) {
				err = "--workers: not a number from 1 to 256: " + value;
				return false;
			}
			out.host.workers = static_cast<unsigned>(n);
		} else {
			if (!parse_number(value, 0, U32_MAX, n)) {
				err = "--jiffies: not a 32-bit tick value: " + value;
				return false;
			}
			out.host.initial_jiffies = static_cast<std::uint32_t>(n);
		}
	}
	return true;
}

} // namespace snpd
