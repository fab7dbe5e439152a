// The live platform as the daemon runs it: every piece the module needs on a
// real Linux host, brought up before the module loads and taken down after
// it has unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "live/netlink_port.h"
#include "live/timers.h"

namespace live {

struct HostConfig {
	std::string mount_dir = "/run/dhcp_snp";             // where the proc files appear
	std::string proc_dir = "dhcp_snp";                   // the module's proc directory
	std::uint32_t netlink_port = DHCP_SNP_DAEMON_PORTID; // the daemon's port id
	std::vector<std::string> wireless;                   // devices taken as wireless
	unsigned workers = 0;                                // frame workers; 0: one per processor
	std::uint32_t initial_jiffies = DEFAULT_INITIAL_JIFFIES;
};

class Host {
public:
	explicit Host(HostConfig cfg);
	~Host(); // stops whatever still runs and unmounts
	Host(const Host &) = delete;
	Host &operator=(const Host &) = delete;

	// The clock and timer thread, the device table (first link dump and the
	// rtnetlink thread), the netlink socket, the FUSE mount and the frame
	// workers. False with one line of reason, everything stopped again.
	bool start(std::string &err);
	// Once the module is loaded: answer file operations and netlink requests.
	bool serve(std::string &err);
	// Before the module unloads: no file operation or request runs any more
	// (frames, timers and device notifications still do).
	void stop_serving();
	// After the module has unloaded: everything else, the mount last.
	void stop();

	// The verdicts counted so far, one line per device.
	std::string verdict_report() const;

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

} // namespace live
