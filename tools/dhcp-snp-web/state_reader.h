// The module's state read on a thread of its own. A source that stalls (a
// stopped dhcp-snpd holds every read of its files) then holds that one
// thread only: a request waits a bounded time and answers without the data,
// and the requests that come while a read runs share its result.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace web {

template <class State>
class StateReader {
public:
	explicit StateReader(std::function<State()> read)
	    : read_(std::move(read)), worker_([this] { loop(); })
	{
	}
	StateReader(const StateReader &) = delete;
	StateReader &operator=(const StateReader &) = delete;
	~StateReader()
	{
		std::unique_lock lock(mu_);
		stop_ = true;
		wake_.notify_all();
		// A read stuck in a stalled source cannot be waited for.
		const bool stuck = reading_;
		lock.unlock();
		if (stuck)
			worker_.detach();
		else
			worker_.join();
	}

	// A state read after (or while) this call began; null when none came
	// within wait.
	std::shared_ptr<const State> get(std::chrono::milliseconds wait)
	{
		std::unique_lock lock(mu_);
		const std::uint64_t want = reading_ ? started_ : ++asked_;
		wake_.notify_all();
		if (!done_.wait_for(lock, wait, [&] { return finished_ >= want; }))
			return nullptr;
		return last_;
	}

private:
	void loop()
	{
		std::unique_lock lock(mu_);
		for (;;) {
			wake_.wait(lock, [&] { return stop_ || asked_ > started_; });
			if (stop_)
				return;
			started_ = asked_;
			reading_ = true;
			lock.unlock();
			auto state = std::make_shared<const State>(read_());
			lock.lock();
			last_ = std::move(state);
			finished_ = started_;
			reading_ = false;
			done_.notify_all();
		}
	}

	std::function<State()> read_;
	std::mutex mu_;
	std::condition_variable wake_, done_;
	std::uint64_t asked_ = 0, started_ = 0, finished_ = 0;
	bool reading_ = false, stop_ = false;
	std::shared_ptr<const State> last_;
	std::thread worker_;
};

} // namespace web
