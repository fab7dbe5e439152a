// dhcp-snp-ctl: the module's control files for an administrator.
//
//   dhcp-snp-ctl [--files DIR] [--port N] status
//   dhcp-snp-ctl [--files DIR] apply FILE
//
// DIR is /proc/dhcp_snp (the kernel module) unless given: dhcp-snpd's mount.
#include <cstdint>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "apply.h"
#include "control_files.h"
#include "ctl_args.h"
#include "drops_section.h"
#include "program_start.h"
#include "status.h"
#ifdef DHCP_SNP_CTL_DUMP
#include "events_client.h"
#include "live/netlink_port.h"
#include "module_bindings.h"
#endif

namespace {

// apply has no --port here because only status talks to the module over netlink; parse_args still
// accepts the option with either command.
constexpr std::string_view kUsage = "usage: dhcp-snp-ctl [--files DIR] [--port N] status\n"
                                    "       dhcp-snp-ctl [--files DIR] apply FILE|-\n"
                                    "       dhcp-snp-ctl --version\n";

// The setting names, the escape-time range and the rule that a kind's lines replace its whole
// table restate what the settings parser and apply do, so a change there must be made here as
// well.
constexpr std::string_view kHelp =
    "\n"
    "  status      the switches and the escape time (and whether enforcement is on\n"
    "              now), the trusted servers per bridge, the secure ports, the\n"
    "              bindings (from the module's dump, each with its exact texts),\n"
    "              the servers seen, the drops per port and reason, the last\n"
    "              offenders and the rogue servers (from the module's counters)\n"
    "  apply FILE  checks the settings file whole (every wrong line is named and\n"
    "              then nothing is written; bridges are looked up among this\n"
    "              network namespace's devices), writes it, reads it back and\n"
    "              prints what the module holds; when the module does not hold\n"
    "              what was written, every file written gets back what it held;\n"
    "              - reads standard input\n"
    "  --files DIR the control files in DIR (dhcp-snpd's --mount) instead of\n"
    "              /proc/dhcp_snp\n"
    "  --port N    dhcp-snpd's netlink port id, which answers the dump with --files\n"
    "\n"
    "Settings file (one setting a line, # starts a comment; what the file does\n"
    "not name stays as it is; the lines of one kind replace that whole table):\n"
    "  enable on|off              snooping on or off\n"
    "  arp-check on|off           ARP senders on secure ports checked\n"
    "  ip-check on|off            IPv4 senders on secure ports checked\n"
    "  escape-time MINUTES        0 to 255 after start-up without enforcement\n"
    "  trusted-server BRIDGE MAC  every port of BRIDGE trusts that DHCP server\n"
    "  secure-bridge BRIDGE...    the wireless ports of BRIDGE are secure\n"
    "  static MAC IPV4            a static binding\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written, a line\n"
    "is wrong or the module does not hold what was written, 2 on a wrong command.\n"
    "\n"
    "Examples:\n"
    "  dhcp-snp-ctl status\n"
    "  dhcp-snp-ctl --files /run/dhcp_snp apply /etc/dhcp-snp.conf\n";

#ifdef DHCP_SNP_CTL_DUMP
// The default of --port, used when the command line gives none.
constexpr std::uint32_t kDaemonPort = live::DHCP_SNP_DAEMON_PORTID;
#else
// This build sends no netlink request, so the port is parsed and then left unused.
constexpr std::uint32_t kDaemonPort = 0;
#endif

#ifdef DHCP_SNP_CTL_DUMP
// Reduces a message of several lines to one fit for the problems list: "dhcp-snp-events: timed
// out" followed by more lines becomes "timed out". Without a newline the whole text is taken, and
// an empty result reads "no answer".
std::string first_line(const std::string &text)
{
	std::string line = text.substr(0, text.find('\n'));
	constexpr std::string_view prefix = "dhcp-snp-events: ";
	if (line.starts_with(prefix))
		line.erase(0, prefix.size());
	return line.empty() ? "no answer" : line;
}
#endif

} // namespace

int main(int argc, char **argv)
{
	const std::optional<ctl::Args> args = ctl::parse_args(argc, argv, kDaemonPort);
	// Wrong command lines and help end here. The code below dereferences args without a test, so
	// it relies on a status coming back whenever parsing failed.
	if (const auto status = dhcp_snp::exit_before_running(
	        {"dhcp-snp-ctl", kUsage, kHelp}, argc, argv, args.has_value(), args && args->help))
		return *status;
	if (args->command == "status") {
		std::string err;
		// Only a snapshot that cannot be had at all ends the command. Smaller troubles collect in
		// problems, and the rest is still shown.
		auto s = ctlfiles::read_snapshot(args->dir, err);
		if (!s) {
			std::cerr << "dhcp-snp-ctl: " << err << "\n";
			return 1;
		}
#ifdef DHCP_SNP_CTL_DUMP
		// The listing's rows break on a client's text: the bindings come
		// from the module's dump, the daemon's with its files.
		const events::Channel channel = args->dir_given
		                                    ? events::daemon_channel(args->port)
		                                    : modstate::module_channel(args->port);
		modstate::read_bindings(args->dir, channel, *s);
		// The drops and offenders the module keeps, from its counters.
		std::ostringstream why;
		// A failed query becomes one more problem instead of an early return: the snapshot is
		// still printed, without the drops part, and the exit status turns to 1.
		const auto drops = events::read_drop_counters(channel, why);
		if (!drops)
			s->problems.emplace_back("drops: " + first_line(why.str()));
#else
		// Without the dump the rows of the listing cannot be told apart reliably, so no bindings
		// are shown rather than doubtful ones. The problem added here also makes status exit with
		// 1 in such a build.
		s->bindings.clear();
		s->problems.emplace_back("bindings: this build cannot ask the module (no libmnl)");
		// Stays empty, so that the printing below is the same code for both builds.
		const std::optional<nlformat::DropCounters> drops;
#endif
		// Formatted only now, after the bindings and the drops had their chance to add to
		// problems.
		std::cout << ctl::format_status(*s, args->dir, std::time(nullptr));
		if (drops)
			std::cout << ctl::drops_section(*drops);
		return s->problems.empty() ? 0 : 1;
	}
	// parse_args lets through no command but status and apply, so what remains is apply, with its
	// file set.
	return ctl::apply_file(args->dir, args->file, std::cout, std::cerr);
}
