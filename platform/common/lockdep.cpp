// Reports of broken locking rules: a lock assertion that failed, a
// protected read-copy update pointer read without what protects it, a
// sleeping lock taken with a spinlock held, a mutex released by a thread that
// does not hold it.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "common_locks.h"
#include "platform/lockdep.h"

namespace {

std::mutex report_mutex;
platform::LockdepReport &installed = *new platform::LockdepReport; // never destroyed

} // namespace

void __lockdep_assert_failed(const char *lock_name, const char *expr, const char *file, int line)
{
	std::string what = std::string("lock ") + (lock_name ? lock_name : expr) + " not held at " +
	                   file + ":" + std::to_string(line);
	platform::lockdep_report(what);
}

void __rcu_dereference_protected_failed(const char *cond, const char *file, int line)
{
	platform::lockdep_report(std::string("suspicious rcu_dereference_protected() usage: ") +
	                         cond + " is false at " + file + ":" + std::to_string(line));
}

namespace platform {

void set_lockdep_report(LockdepReport report)
{
	std::lock_guard<std::mutex> guard(report_mutex);
	installed = std::move(report);
}

void lockdep_report(const std::string &what)
{
	LockdepReport report;
	{
		std::lock_guard<std::mutex> guard(report_mutex);
		report = installed;
	}
	if (report) {
		report(what);
		return;
	}
	std::fprintf(stderr, "lockdep: %s\n", what.c_str());
	std::abort();
}

} // namespace platform
