// The verdict socket of dhcp-snpd.
#include "verdict_socket.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace snpd {

namespace {

constexpr const char *kReadersGroup = "dhcp-snp";

} // namespace

std::string verdict_socket_path(std::string mount_dir)
{
	// Without this "/run/dhcp_snp/" would give "/run/dhcp_snp/.verdicts", a name inside the mount.
	// A lone "/" is kept.
	while (mount_dir.size() > 1 && mount_dir.back() == '/')
		mount_dir.pop_back();
	return mount_dir + ".verdicts";
}

VerdictSocket::~VerdictSocket()
{
	stop();
}

bool VerdictSocket::start(const std::string &path, Report report, std::string &err)
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	// An equal size is refused too, since the copy below includes the terminating zero.
	if (path.size() >= sizeof addr.sun_path) {
		err = "the verdict socket's path is too long: " + path;
		return false;
	}
	std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
	live::Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
	if (!fd.valid() || !stop_.valid()) {
		err = std::string("verdict socket: ") + std::strerror(errno);
		return false;
	}
	// lstat does not follow a symbolic link, and only a socket is removed: any other file at the
	// path stays and makes bind fail.
	struct stat st {};
	if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
		unlink(path.c_str()); // left by a daemon that was killed
	// Without the group the mode becomes 0600, which leaves the socket to its owner.
	const group *readers = getgrnam(kReadersGroup);
	if (bind(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0 ||
	    (readers && chown(path.c_str(), static_cast<uid_t>(-1), readers->gr_gid) < 0) ||
	    chmod(path.c_str(), readers ? 0660 : 0600) < 0 || listen(fd.get(), 16) < 0) {
		err = "verdict socket " + path + ": " + std::strerror(errno);
		return false;
	}
	// The thread reads these members without a lock, so they are set before it starts.
	path_ = path;
	report_ = std::move(report);
	listener_ = std::move(fd);
	thread_ = std::thread([this] { serve(); });
	return true;
}

void VerdictSocket::stop()
{
	if (!thread_.joinable())
		return;
	// The order matters: serve() uses the listener until the join returns, so it is closed only
	// afterwards. A second call finds no joinable thread and returns, which lets the destructor
	// follow an explicit stop.
	stop_.notify();
	thread_.join();
	listener_.reset();
	unlink(path_.c_str());
}

void VerdictSocket::serve()
{
	for (;;) {
		pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		// Looked at before the listener, so waiting clients do not delay a stop.
		if (fds[1].revents)
			return;
		live::Fd conn(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
		if (!conn.valid())
			continue;
		const std::string text = report_();
		std::size_t at = 0;
		// send may take only a part: if 50 of 120 bytes go out, the next round offers the
		// remaining 70. A client that has gone ends the loop with an error instead of raising
		// SIGPIPE.
		while (at < text.size()) {
			const ssize_t n =
			    send(conn.get(), text.data() + at, text.size() - at, MSG_NOSIGNAL);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				break;
			at += static_cast<std::size_t>(n);
		}
	}
}

} // namespace snpd
