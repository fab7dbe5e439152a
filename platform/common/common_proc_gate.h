// The calls in progress and the open files of one proc entry, kept as the
// kernel keeps them for proc_remove: removal refuses new calls, waits for
// those running, then releases every file still open, so that once
// remove_proc_entry returns no operation of the entry runs or will run.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

class ProcGate {
public:
	using Release = std::function<void()>;

	// A call of the entry's operations may start: false once removal began.
	bool enter();
	void leave();
	// An opened file (called inside the open's call) and its release.
	void opened(const void *file, Release release);
	// The file is closed: its release runs now, unless removal ran it
	// already; a release that removal is running is waited for.
	void closed(const void *file);
	// Refuse new calls, wait for running ones, release the open files.
	void remove();

private:
	std::mutex mutex_;
	std::condition_variable changed_;
	int users_ = 0;         // calls and releases running
	bool removed_ = false;  // no call may start
	bool released_ = false; // removal has released every open file
	std::vector<std::pair<const void *, Release>> open_;
};

// One call through a gate (none: an entry without one always admits).
class ProcCall {
public:
	explicit ProcCall(const std::shared_ptr<ProcGate> &gate)
	    : gate_(gate && gate->enter() ? gate.get() : nullptr), admitted_(!gate || gate_)
	{
	}
	~ProcCall()
	{
		if (gate_)
			gate_->leave();
	}
	ProcCall(const ProcCall &) = delete;
	ProcCall &operator=(const ProcCall &) = delete;
	explicit operator bool() const { return admitted_; }

private:
	ProcGate *gate_;
	bool admitted_;
};

// Removals waiting for calls of their entry to end, now (for tests that
// force an interleaving with unload).
int proc_removals_waiting();

} // namespace platform
