// The wake-up descriptor of the platform's threads.
#include "live/fd.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "live/log.h"

namespace live {

Wakeup::Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Wakeup::notify()
{
	std::uint64_t one = 1;
	// A full counter already wakes the reader; nothing to do on failure.
	if (::write(fd_.get(), &one, sizeof one) < 0)
		return;
}

void Wakeup::drain()
{
	std::uint64_t count;
	while (::read(fd_.get(), &count, sizeof count) > 0) {
	}
}

bool Wakeup::wait_readable(int fd, const char *who) const
{
	struct pollfd fds[2] = {{fd, POLLIN, 0}, {fd_.get(), POLLIN, 0}};
	for (;;) {
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			log(0, "%s: poll: %s", who, std::strerror(errno));
			return false;
		}
		return !fds[1].revents;
	}
}

} // namespace live
