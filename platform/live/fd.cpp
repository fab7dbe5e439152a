// The wake-up descriptor of the platform's threads.
#include "live/fd.h"

#include <sys/eventfd.h>

#include <cstdint>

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

} // namespace live
