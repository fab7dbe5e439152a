// What the live platform's tests share: the reasons to skip, a temporary
// directory, and waiting for a condition with a deadline (a deadline only
// turns a hang into a failure; no test measures time).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace livetest {

inline bool is_root()
{
	return geteuid() == 0;
}

inline bool have_fuse()
{
	return access("/dev/fuse", R_OK | W_OK) == 0;
}

inline bool have_program(const char *name)
{
	for (const char *dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/", "/usr/local/bin/"})
		if (access((std::string(dir) + name).c_str(), X_OK) == 0)
			return true;
	return false;
}

// Why a FUSE test cannot run here, or "".
inline std::string fuse_missing()
{
	if (!is_root())
		return "needs root (mounting FUSE with allow_other)";
	if (!have_fuse())
		return "/dev/fuse is missing (modprobe fuse)";
	if (!have_program("fusermount3"))
		return "fusermount3 is missing (apt-get install fuse3)";
	return "";
}

#define LIVE_SKIP_UNLESS(reason_expr)                                                              \
	do {                                                                                       \
		std::string why_ = (reason_expr);                                                  \
		if (!why_.empty())                                                                 \
			GTEST_SKIP() << "skipped: " << why_;                                       \
	} while (0)

// A fresh directory under /tmp, removed (when empty) on destruction.
class TempDir {
public:
	TempDir()
	{
		char name[] = "/tmp/dhcp-snp-live-XXXXXX";
		if (mkdtemp(name))
			path_ = name;
	}
	~TempDir()
	{
		if (!path_.empty())
			rmdir(path_.c_str());
	}
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
	const std::string &path() const { return path_; }

private:
	std::string path_;
};

// Run fn on a thread that has entered the network namespace ns (by its
// name under /run/netns); sockets it opens belong to the namespace for good.
template <typename Fn>
void in_netns(const std::string &ns, Fn fn)
{
	std::thread t([&] {
		int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
		bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
		if (fd >= 0)
			close(fd);
		if (entered)
			fn();
	});
	t.join();
}

// Poll cond until it holds or the deadline passes; its last value.
template <typename Cond>
bool eventually(Cond cond, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
	auto end = std::chrono::steady_clock::now() + deadline;
	while (!cond()) {
		if (std::chrono::steady_clock::now() > end)
			return cond();
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

} // namespace livetest
