// The module's events as JSON lines, fanned out to the status page's
// streams (Server-Sent Events), with the last ones kept for new pages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace web {

class EventHub {
public:
	static constexpr std::size_t kKept = 50;

	// One event (a JSON object of dhcp-snp-events --json), received at
	// `at`: kept and sent with a member "time" (seconds since the epoch)
	// first, so that a page shows when each event happened.
	void publish(std::string json, std::time_t at);
	// Why there are no live events (the listener could not start), or "".
	void set_problem(std::string why);
	std::string problem() const;

	// The sequence number of the newest event (0: none yet).
	std::uint64_t newest() const;
	// The events after `after`, waiting up to timeout for one; advances
	// after. Empty on timeout or once closed.
	std::vector<std::string> wait(std::uint64_t &after, std::chrono::milliseconds timeout);
	// The kept events, oldest first.
	std::vector<std::string> recent() const;

	// Wakes every waiter; wait returns at once from then on.
	void close();
	bool closed() const;

private:
	mutable std::mutex mu_;
	std::condition_variable cv_;
	std::deque<std::pair<std::uint64_t, std::string>> kept_;
	std::uint64_t seq_ = 0;
	bool closed_ = false;
	std::string problem_;
};

} // namespace web
