// An owned file descriptor, closed on destruction.
#pragma once

#include <unistd.h>

#include <utility>

namespace live {

class Fd {
public:
	Fd() = default;
	explicit Fd(int fd) : fd_(fd) {}
	~Fd() { reset(); }
	Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
	Fd &operator=(Fd &&other) noexcept
	{
		if (this != &other) {
			reset();
			fd_ = std::exchange(other.fd_, -1);
		}
		return *this;
	}
	Fd(const Fd &) = delete;
	Fd &operator=(const Fd &) = delete;

	int get() const { return fd_; }
	bool valid() const { return fd_ >= 0; }
	void reset(int fd = -1)
	{
		if (fd_ >= 0)
			::close(fd_);
		fd_ = fd;
	}

private:
	int fd_ = -1;
};

// An eventfd that wakes a thread blocked in poll: notify() once, and the
// descriptor stays readable until drain().
class Wakeup {
public:
	Wakeup();
	bool valid() const { return fd_.valid(); }
	int fd() const { return fd_.get(); }
	void notify();
	void drain();
	// Block until fd is readable (true), or until notify() or a failing
	// poll (false; the failure is logged with who).
	bool wait_readable(int fd, const char *who) const;

private:
	Fd fd_;
};

} // namespace live
