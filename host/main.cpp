// dhcp-snpd: the DHCP snooping module on the live platform, in the current
// network namespace, until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "apply.h"
#include "core/dhcp_snp_main.h"
#include "live/live.h"
#include "live/log.h"
#include "options.h"
#include "program_start.h"
#include "service_ready.h"

namespace {

void print_verdicts(const live::Host &host)
{
	std::fputs(host.verdict_report().c_str(), stdout);
	std::fflush(stdout);
}

// Wait for the signals; print the verdicts on SIGUSR1. Returns on SIGINT or SIGTERM.
void wait_for_stop(const sigset_t &signals, const live::Host &host)
{
	for (;;) {
		int sig = sigwaitinfo(&signals, nullptr);
		if (sig == SIGUSR1)
			print_verdicts(host);
		else if (sig == SIGINT || sig == SIGTERM)
			return;
	}
}

// The settings file applied to the files just mounted: a module that
// starts again (after a crash, under Restart=on-failure) starts with its
// defaults, the checks off and no server trusted.
void apply_settings(const std::string &file, const std::string &dir)
{
	if (file.empty())
		return;
	if (access(file.c_str(), F_OK) != 0) {
		std::fprintf(stderr, "dhcp-snpd: no settings file %s: the module's defaults stay\n",
		             file.c_str());
		return;
	}
	// What the module holds afterwards is dhcp-snp-ctl status's to say.
	std::ostringstream summary;
	if (ctl::apply_file(dir, file, summary, std::cerr) != 0)
		std::fprintf(stderr, "dhcp-snpd: %s is not applied (above: why)\n", file.c_str());
	else
		std::fprintf(stderr, "dhcp-snpd: applied %s\n", file.c_str());
}

} // namespace

int main(int argc, char **argv)
{
	snpd::Options opts;
	std::string err;
	const bool parsed =
	    snpd::parse_options(std::vector<std::string>(argv + 1, argv + argc), opts, err);
	if (const auto status = dhcp_snp::exit_before_running({"dhcp-snpd", snpd::USAGE, ""}, argc,
	                                                      argv, parsed, opts.help, err))
		return *status;
	if (geteuid() != 0) {
		std::fprintf(
		    stderr,
		    "dhcp-snpd: must run as root (frame capture and the FUSE mount need it)\n");
		return 1;
	}
	live::set_verbosity(opts.verbosity);
	opts.host.proc_dir = DHCP_SNP_PROC_DIR;

	// Taken by this thread only: every thread started from here blocks them.
	sigset_t signals;
	sigemptyset(&signals);
	sigaddset(&signals, SIGINT);
	sigaddset(&signals, SIGTERM);
	sigaddset(&signals, SIGUSR1);
	pthread_sigmask(SIG_BLOCK, &signals, nullptr);
	signal(SIGPIPE, SIG_IGN);

	live::Host host(opts.host);
	if (!host.start(err)) {
		std::fprintf(stderr, "dhcp-snpd: %s\n", err.c_str());
		return 1;
	}
	int rc = init_module();
	if (rc != 0) {
		std::fprintf(stderr, "dhcp-snpd: the module failed to load (%d)\n", rc);
		host.stop();
		return 1;
	}
	if (!host.serve(err)) {
		std::fprintf(stderr, "dhcp-snpd: %s\n", err.c_str());
		host.stop_serving();
		cleanup_module();
		host.stop();
		return 1;
	}
	live::log(1, "module loaded; files at %s", opts.host.mount_dir.c_str());
	apply_settings(opts.settings, opts.host.mount_dir);
	snpd::notify_service_ready();

	wait_for_stop(signals, host);

	host.stop_serving();
	cleanup_module(); // the delete events go out now
	live::log(1, "module unloaded");
	host.stop();
	print_verdicts(host);
	return 0;
}
