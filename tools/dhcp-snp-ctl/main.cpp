// dhcp-snp-ctl: the module's control files for an administrator.
//
//   dhcp-snp-ctl [--files DIR] status
//   dhcp-snp-ctl [--files DIR] apply FILE
//
// DIR is /proc/dhcp_snp (the kernel module) unless given: dhcp-snpd's mount.
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "apply.h"
#include "control_files.h"
#include "program_version.h"
#include "status.h"

namespace {

constexpr std::string_view kUsage = "usage: dhcp-snp-ctl [--files DIR] status\n"
                                    "       dhcp-snp-ctl [--files DIR] apply FILE|-\n"
                                    "       dhcp-snp-ctl --version\n";

constexpr std::string_view kHelp =
    "\n"
    "  status      the switches and the escape time (and whether enforcement is on\n"
    "              now), the trusted servers per bridge, the secure ports, the\n"
    "              bindings and the servers seen\n"
    "  apply FILE  checks the settings file whole (every wrong line is named and\n"
    "              then nothing is written), writes it, reads it back and prints\n"
    "              what the module holds; - reads standard input\n"
    "  --files DIR the control files in DIR (dhcp-snpd's --mount) instead of\n"
    "              /proc/dhcp_snp\n"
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

struct Args {
	std::string command;
	std::string dir = ctlfiles::kProcDir;
	std::string file;
};

std::optional<Args> parse(int argc, char **argv)
{
	Args a;
	for (int i = 1; i < argc; i++) {
		const std::string_view arg = argv[i];
		if (arg == "-h" || arg == "--help") {
			a.command = "help";
			return a;
		}
		if (arg.starts_with("--files=")) {
			a.dir = arg.substr(8);
		} else if (arg == "--files" && i + 1 < argc) {
			a.dir = argv[++i];
		} else if (a.command.empty() && arg == "status") {
			a.command = arg;
		} else if (a.command.empty() && arg == "apply" && i + 1 < argc) {
			a.command = arg;
			a.file = argv[++i];
		} else {
			return std::nullopt;
		}
	}
	if (a.command.empty() || a.dir.empty())
		return std::nullopt;
	return a;
}

std::optional<std::string> slurp(const std::string &file)
{
	std::stringstream ss;
	if (file == "-") {
		ss << std::cin.rdbuf();
		return ss.str();
	}
	std::ifstream in(file);
	if (!in)
		return std::nullopt;
	ss << in.rdbuf();
	return ss.str();
}

} // namespace

int main(int argc, char **argv)
{
	if (dhcp_snp::print_version_if_asked(argc, argv, "dhcp-snp-ctl"))
		return 0;
	const std::optional<Args> args = parse(argc, argv);
	if (!args) {
		std::cerr << kUsage;
		return 2;
	}
	if (args->command == "help") {
		std::cout << kUsage << kHelp;
		return 0;
	}
	if (args->command == "status") {
		std::string err;
		const auto s = ctlfiles::read_snapshot(args->dir, err);
		if (!s) {
			std::cerr << "dhcp-snp-ctl: " << err << "\n";
			return 1;
		}
		std::cout << ctl::format_status(*s, args->dir, std::time(nullptr));
		return s->problems.empty() ? 0 : 1;
	}
	const auto text = slurp(args->file);
	if (!text) {
		std::cerr << "dhcp-snp-ctl: cannot read " << args->file << "\n";
		return 1;
	}
	return ctl::apply(args->dir, *text, args->file == "-" ? "<stdin>" : args->file, std::cout,
	                  std::cerr);
}
