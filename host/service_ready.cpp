// The readiness message of systemd's notify protocol: one datagram on the
// Unix socket that $NOTIFY_SOCKET names ("@" for the abstract namespace).
#include "service_ready.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace snpd {

void notify_service_ready()
{
	const char *env = std::getenv("NOTIFY_SOCKET");
	if (!env)
		return;
	const std::string_view path = env;
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	if (path.size() < 2 || path.size() >= sizeof addr.sun_path ||
	    (path[0] != '/' && path[0] != '@'))
		return;
	std::memcpy(addr.sun_path, path.data(), path.size());
	if (path[0] == '@')
		addr.sun_path[0] = '\0';
	const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return;
	constexpr std::string_view kReady = "READY=1";
	sendto(fd, kReady.data(), kReady.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&addr),
	       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size()));
	close(fd);
}

} // namespace snpd
