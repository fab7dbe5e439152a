// Diagnostics on standard error, one line per call.
#include "live/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<int> level{0};

} // namespace

namespace live {

void set_verbosity(int v)
{
	level.store(v);
}

int verbosity()
{
	return level.load();
}

void log(int lvl, const char *fmt, ...)
{
	if (lvl > level.load())
		return;
	char line[512];
	va_list args;
	va_start(args, fmt);
	std::vsnprintf(line, sizeof line, fmt, args);
	va_end(args);
	std::fprintf(stderr, "dhcp-snpd: %s\n", line);
}

} // namespace live
