// Parsing of dhcp-snpd's options: "--name value" or "--name=value".
#include "options.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "command_line.h"
#include "number.h"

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

// Always returns false, so a caller stores the reason and fails in one return statement.
bool refuse(std::string &err, std::string why)
{
	err = std::move(why);
	return false;
}

// The kernel's name field holds 16 bytes with the terminating zero, so 15 characters is the
// longest name. Only the form is tested: a well-formed name passes here whether or not such a
// device exists.
bool valid_ifname(const std::string &name)
{
	return !name.empty() && name.size() < 16 &&
	       name.find_first_of("/: \t\n") == std::string::npos;
}

// The ids start above any character code, so a long option cannot be taken for 'h' or 'v', whose
// ids are the letters themselves.
enum Id { mount = 256, settings, netlink_port, wireless, workers, jiffies };

// "help" carries the id 'h', so that --help and -h end in the same branch of parse_options.
constexpr dhcp_snp::LongOption kLongOptions[] = {
    {"help", false, 'h'},         {"mount", true, mount},
    {"settings", true, settings}, {"netlink-port", true, netlink_port},
    {"wireless", true, wireless}, {"workers", true, workers},
    {"jiffies", true, jiffies},
};

// One option's value into out; false with the reason.
bool take(int id, const std::string &value, Options &out, std::string &err)
{
	using dhcp_snp::parse_number;
	constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
	if (id == mount) {
		if (value.empty())
			return refuse(err, "--mount needs a directory");
		out.host.mount_dir = value;
	} else if (id == settings) {
		if (value.empty())
			return refuse(err, "--settings needs a file");
		out.settings = value;
	} else if (id == netlink_port) {
		// Port id 0 is the kernel's.
		const auto n = parse_number(value, 1, U32_MAX);
		if (!n)
			return refuse(err,
			              "--netlink-port: not a port id (1 to 4294967295): " + value);
		// The range test above keeps the narrowing lossless: 4294967295 still fits in 32 bits.
		out.host.netlink_port = static_cast<std::uint32_t>(*n);
	} else if (id == wireless) {
		if (!valid_ifname(value))
			return refuse(err, "--wireless: not a device name: " + value);
		// The one option that accumulates: each use adds a port. For the others the last use wins,
		// so "--workers 2 --workers 4" leaves 4.
		out.host.wireless.push_back(value);
	} else if (id == workers) {
		const auto n = parse_number(value, 1, 256);
		if (!n)
			return refuse(err, "--workers: not a number from 1 to 256: " + value);
		out.host.workers = static_cast<unsigned>(*n);
	} else {
		// Reached by every id not tested above, so a new entry in kLongOptions needs its own
		// branch before this one, or its value is read as a tick count. Zero is a valid start
		// here, unlike for the port id and the workers.
		const auto n = parse_number(value, 0, U32_MAX);
		if (!n)
			return refuse(err, "--jiffies: not a 32-bit tick value: " + value);
		out.host.initial_jiffies = static_cast<std::uint32_t>(*n);
	}
	return true;
}

} // namespace

// Options are stored as they are met, so after a refusal out still holds those that came before
// it; only a true return means that the whole line was taken.
bool parse_options(const std::vector<std::string> &args, Options &out, std::string &err)
{
	// getopt_long's argv: the program's name, then the arguments.
	std::vector<std::string> words{"dhcp-snpd"};
	words.insert(words.end(), args.begin(), args.end());
	std::vector<char *> argv;
	// The pointers lead into the strings of words, which must neither grow nor be changed from
	// here on: a reallocation would leave argv dangling.
	for (std::string &w : words)
		argv.push_back(w.data());
	// As in main's argv, a null pointer closes the array and is not part of the count passed
	// below.
	argv.push_back(nullptr);
	dhcp_snp::CommandLine line(static_cast<int>(words.size()), argv.data(), "hv", kLongOptions,
	                           "v");
	while (const auto a = line.next()) {
		using Kind = dhcp_snp::Argument::Kind;
		// Tested before the general case, which would report a known option without its value as
		// unknown.
		if (a->kind == Kind::missing_value)
			return refuse(err, std::string(a->text) + " needs a value");
		if (a->kind != Kind::option)
			return refuse(err, "unknown option " + std::string(a->text));
		if (a->id == 'h')
			out.help = true;
		else if (a->id == 'v')
			out.verbosity++;
		else if (!take(a->id, std::string(a->value), out, err))
			return false;
	}
	return true;
}

} // namespace snpd
