// Diagnostics of the live platform and the daemon, on standard error.
#pragma once

namespace live {

// 0: errors only (the default); 1 (-v): what the platform does (devices,
// requests, start and stop); 2 (-vv): every notification and request.
void set_verbosity(int level);
int verbosity();
// Print one line (a newline is added) when level <= the verbosity.
void log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

} // namespace live
