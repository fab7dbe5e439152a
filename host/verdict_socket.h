// The verdict counts on request: a Unix stream socket beside the daemon's
// mount (MOUNT.verdicts). Every connection gets the report that SIGUSR1
// prints ("verdicts: DEV accepted N dropped M" lines) and is closed. It is
// not one of the module's control files, so it stays out of the mount.
// Only root and the group dhcp-snp (where it exists: the status page's
// service joins it) may connect: which ports drop what is not for every
// local user.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "live/fd.h"

namespace snpd {

// The socket's path for a mount point: "/run/dhcp_snp" → "/run/dhcp_snp.verdicts".
std::string verdict_socket_path(std::string mount_dir);

class VerdictSocket {
public:
	using Report = std::function<std::string()>;
	VerdictSocket() = default;
	~VerdictSocket(); // stops and removes the socket
	VerdictSocket(const VerdictSocket &) = delete;
	VerdictSocket &operator=(const VerdictSocket &) = delete;

	// Binds path (a stale socket there is replaced; connecting needs no
	// privilege: the counts are not secret) and answers on a thread of its
	// own. False with a reason.
	bool start(const std::string &path, Report report, std::string &err);
	void stop();

private:
	void serve();

	std::string path_;
	Report report_;
	live::Fd listener_;
	live::Wakeup stop_;
	std::thread thread_;
};

} // namespace snpd
