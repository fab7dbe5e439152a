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
	explicit StateReader(std::function<State()> read) : s_(std::make_shared<Shared>())
	{
		s_->read = std::move(read);
		worker_ = std::thread([s = s_] { loop(*s); });
	}
	StateReader(const StateReader &) = delete;
	StateReader &operator=(const StateReader &) = delete;
	~StateReader()
	{
		std::unique_lock lock(s_->mu);
		s_->stop = true;
		s_->wake.notify_all();
		// A read stuck in a stalled source cannot be waited for; the thread
		// keeps what it uses and ends when the read does.
		const bool stuck = s_->reading;
		lock.unlock();
		if (stuck)
			worker_.detach();
		else
			worker_.join();
	}

	// A state whose read was running or began when this call came; null
	// when none came within wait.
	std::shared_ptr<const State> get(std::chrono::milliseconds wait)
	{
		Shared &s = *s_;
		std::unique_lock lock(s.mu);
		const std::uint64_t want = s.reading ? s.started : ++s.asked;
		s.wake.notify_all();
		if (!s.done.wait_for(lock, wait, [&] { return s.finished >= want; }))
			return nullptr;
		return s.last;
	}

private:
	struct Shared {
		std::function<State()> read;
		std::mutex mu;
		std::condition_variable wake, done;
		std::uint64_t asked = 0, started = 0, finished = 0;
		bool reading = false, stop = false;
		std::shared_ptr<const State> last;
	};

	static void loop(Shared &s)
	{
		std::unique_lock lock(s.mu);
		for (;;) {
			s.wake.wait(lock, [&] { return s.stop || s.asked > s.started; });
			if (s.stop)
				return;
			s.started = s.asked;
			s.reading = true;
			lock.unlock();
			auto state = std::make_shared<const State>(s.read());
			lock.lock();
			s.last = std::move(state);
			s.finished = s.started;
			s.reading = false;
			s.done.notify_all();
		}
	}

	std::shared_ptr<Shared> s_;
	std::thread worker_;
};

} // namespace web
