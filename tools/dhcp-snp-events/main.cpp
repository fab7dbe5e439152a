// dhcp-snp-events: follow the events of dhcp-snpd, or ask it for a dump.
//
//   dhcp-snp-events [--kernel | --daemon] [--port N] [--files DIR] listen [--drops]
//                   [--raw|--json] [--rcvbuf BYTES]
//   dhcp-snp-events [--kernel | --daemon] [--port N] [--files DIR] dump [--raw|--json]
//   dhcp-snp-events [--kernel | --daemon] [--port N] counters [--json]
//
// listen prints every event of the family's group (with --drops: every drop
// report of its drops group), one line each, until SIGINT or SIGTERM; dump
// sends command 6 with the acknowledgement flag and prints the replies and
// the acknowledgement; counters prints the drop counters. Lines are readable words with a
// local time stamp by default, the scenario runner's recv lines with --raw,
// or JSON objects with --json. With the kernel module loaded in this network
// namespace the family is reached over generic netlink (--kernel), else
// through dhcp-snpd (--daemon); the lines are the same either way.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <sys/signalfd.h>
#include <unistd.h>

#include "bridge_names.h"
#include "events_args.h"
#include "events_client.h"
#include "live/netlink_port.h"
#include "program_start.h"

namespace {

constexpr std::string_view kUsage =
    "usage: dhcp-snp-events [--kernel | --daemon] [--port N] [--files DIR] listen [--drops]\n"
    "                       [--raw|--json] [--rcvbuf BYTES]\n"
    "       dhcp-snp-events [--kernel | --daemon] [--port N] [--files DIR] dump [--raw|--json]\n"
    "       dhcp-snp-events [--kernel | --daemon] [--port N] counters [--json]\n"
    "       dhcp-snp-events --version\n";

constexpr std::string_view kHelp =
    "\n"
    "Follows the DHCP snooping module's events (listen) or asks for every binding\n"
    "and server it holds (dump). Run it in the network namespace of dhcp-snpd, or\n"
    "where dhcp_snp.ko is loaded.\n"
    "\n"
    "  listen          one line per event until Ctrl-C (SIGINT) or SIGTERM\n"
    "  dump            the bindings and servers, then \"dump complete\"; exit 0 when\n"
    "                  the daemon acknowledged, 1 on an error or no answer in 5 s\n"
    "  counters        the frames dropped, per port and reason (rogue-server,\n"
    "                  arp-sender, ip-sender), and the drop reports sent, held\n"
    "                  back and lost, and the events lost\n"
    "  --drops         listen to the drop reports instead of the events: one line\n"
    "                  per offender (reason, MAC, IPv4 address, port, bridge), at\n"
    "                  most one per offender and reason every 10 s and 20 a\n"
    "                  second in all; with --json kind \"drop\", reason, mac, ip,\n"
    "                  ifindex, port, bridge, tick, drops, held_back\n"
    "  --raw           the scenario runner's recv lines (headers and every field)\n"
    "  --json          one JSON object a line: kind (client, server, ack, error,\n"
    "                  other), event (client-added, client-changed, client-deleted,\n"
    "                  server-offer, server-ack, dump), the netlink header (len,\n"
    "                  type, flags, seq, pid, cmd, ver, attr) and the record: for a\n"
    "                  client mac, ip, host, uid, renew (s), acked, vlan, vendor,\n"
    "                  params; for a server mac, ip, mask, vlan, age\n"
    "  --kernel        the kernel module's family (generic netlink), found by name;\n"
    "                  the default when the kernel has it here\n"
    "  --daemon        dhcp-snpd's family (NETLINK_USERSOCK)\n"
    "  --port N        the daemon's netlink port id (default 0x44534e50)\n"
    "  --files DIR     where the control files are (dhcp-snpd's --mount; default\n"
    "                  /proc/dhcp_snp when it is there): the readable lines name\n"
    "                  a client's bridge from its dhcp_snp_table\n"
    "  --rcvbuf BYTES  the listener's receive buffer\n"
    "\n"
    "When events are lost (the receive queue was full) the listener says so and\n"
    "prints a dump, so that what follows is complete again.\n"
    "\n"
    "Examples:\n"
    "  dhcp-snp-events listen\n"
    "    16:42:07 client added   02:c0:00:00:00:10  0.0.0.0  br-lan_1  label 1  host laptop  "
    "renew 900 s\n"
    "    16:42:07 server offer   02:5e:00:00:01:01  192.168.1.2/24  label 1\n"
    "  dhcp-snp-events listen --json | jq -r 'select(.kind == \"client\") | .ip'\n"
    "  dhcp-snp-events dump --raw\n";

// SIGINT and SIGTERM become readable on the returned descriptor instead of
// ending the process, so the loops finish their line and exit cleanly. Their
// disposition is reset first: a shell starts background jobs with SIGINT
// ignored, and an ignored signal is discarded before it could be read.
int stop_signals()
{
	std::signal(SIGINT, SIG_DFL);
	std::signal(SIGTERM, SIG_DFL);
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGINT);
	sigaddset(&set, SIGTERM);
	if (sigprocmask(SIG_BLOCK, &set, nullptr) < 0)
		return -1;
	return signalfd(-1, &set, SFD_CLOEXEC);
}

// The kernel module's family when asked for or, unless the daemon was asked
// for, when the kernel has it; else the daemon's.
std::optional<events::Channel> choose_channel(const events::Args &a)
{
	if (a.target != events::Target::daemon) {
		const std::optional<events::Channel> k = events::kernel_channel();
		if (k || a.target == events::Target::kernel)
			return k;
	}
	return events::daemon_channel(a.port);
}

} // namespace

int main(int argc, char **argv)
{
	const std::optional<events::Args> args = events::parse_args(argc, argv);
	if (const auto status =
	        dhcp_snp::exit_before_running({"dhcp-snp-events", kUsage, kHelp}, argc, argv,
	                                      args.has_value(), args && args->help))
		return *status;
	const int stop_fd = stop_signals();
	if (stop_fd < 0) {
		std::perror("dhcp-snp-events: signalfd");
		return 1;
	}
	const std::optional<events::Channel> channel = choose_channel(*args);
	if (!channel) {
		std::cerr << "dhcp-snp-events: the kernel has no DHCP_SNP family here "
		             "(is dhcp_snp.ko loaded, in this network namespace?)\n";
		return 1;
	}
	events::Output out{std::cout, std::cerr, args->format};
	std::string files = args->files;
	if (files.empty() && access("/proc/dhcp_snp/dhcp_snp_table", R_OK) == 0)
		files = "/proc/dhcp_snp";
	if (!files.empty())
		out.bridge_of = events::BridgeNames(files);
	int status;
	if (args->command == "counters") {
		const auto counters = events::read_drop_counters(*channel, std::cerr);
		if (counters)
			std::cout << (args->format == events::Format::json
			                  ? nlformat::drop_counters_json(*counters) + "\n"
			                  : nlformat::drop_counters_text(*counters));
		status = counters ? 0 : 1;
	} else if (args->command == "dump") {
		status = events::dump(*channel, out, stop_fd);
	} else {
		const auto listener = events::Listener::open(*channel, args->rcvbuf, std::cerr,
		                                             args->drops ? events::Group::drops
		                                                         : events::Group::events);
		status = listener ? listener->run(out, stop_fd) : 1;
	}
	std::cout.flush();
	close(stop_fd);
	return status;
}
