// A proc entry's calls in progress and open files; see common_proc_gate.h.
#include <algorithm>
#include <atomic>

#include "common_proc_gate.h"

namespace {

// Lets a removal wait until the calls in progress are over, and runs the release of each open file
// once, either from closed or from remove. Calls are bracketed by a successful enter and a leave;
// users_ counts them. Removal first refuses new calls, then waits for the count to reach zero,
// then releases what is still open.
std::atomic<int> removals_waiting{0};

} // namespace

namespace platform {

bool ProcGate::enter()
{
	std::lock_guard<std::mutex> guard(mutex_);
	if (removed_)
		return false;
	users_++;
	return true;
}

void ProcGate::leave()
{
	std::lock_guard<std::mutex> guard(mutex_);
	if (--users_ == 0)
		changed_.notify_all();
}

void ProcGate::opened(const void *file, Release release)
{
	std::lock_guard<std::mutex> guard(mutex_);
	open_.emplace_back(file, std::move(release));
}

void ProcGate::closed(const void *file)
{
	Release release;
	{
		std::unique_lock<std::mutex> lock(mutex_);
		auto it = std::find_if(open_.begin(), open_.end(),
		                       [file](const auto &o) { return o.first == file; });
		if (it == open_.end()) {
			// Removal took it: wait until its release has run.
			changed_.wait(lock, [this] { return !removed_ || released_; });
			return;
		}
		release = std::move(it->second);
		open_.erase(it);
		users_++; // removal waits for this release too
	}
	// Runs without mutex_, so the release may use the gate; the raised count holds removal back
	// meanwhile.
	if (release)
		release();
	leave();
}

void ProcGate::remove()
{
	std::vector<std::pair<const void *, Release>> still_open;
	{
		std::unique_lock<std::mutex> lock(mutex_);
		removed_ = true;
		if (users_ > 0) {
			removals_waiting++;
			changed_.wait(lock, [this] { return users_ == 0; });
			removals_waiting--;
		}
		// Taking the list under the lock decides who releases: a later closed no longer finds its
		// file and waits for released_.
		still_open.swap(open_);
	}
	for (auto &o : still_open)
		if (o.second)
			o.second();
	std::lock_guard<std::mutex> guard(mutex_);
	released_ = true;
	changed_.notify_all();
}

int proc_removals_waiting()
{
	return removals_waiting.load();
}

} // namespace platform
