// Fan-out of the module's events to the page streams.
#include "event_hub.h"

namespace web {

void EventHub::publish(std::string json, std::time_t at)
{
	// The comma depends on what follows: {"a":1} at 100 becomes {"time":100,"a":1}, and {} becomes
	// {"time":100}. Text that does not start with a brace is kept unchanged.
	if (json.starts_with('{'))
		json.insert(1, "\"time\":" + std::to_string(at) + (json == "{}" ? "" : ","));
	{
		std::lock_guard lock(mu_);
		kept_.emplace_back(++seq_, std::move(json));
		if (kept_.size() > kKept)
			kept_.pop_front();
	}
	cv_.notify_all();
}

void EventHub::set_problem(std::string why)
{
	std::lock_guard lock(mu_);
	problem_ = std::move(why);
}

std::string EventHub::problem() const
{
	std::lock_guard lock(mu_);
	return problem_;
}

std::uint64_t EventHub::newest() const
{
	std::lock_guard lock(mu_);
	return seq_;
}

std::vector<std::string> EventHub::wait(std::uint64_t &after, std::chrono::milliseconds timeout)
{
	std::unique_lock lock(mu_);
	// The predicate is tested under the lock, so an event published before this call is returned
	// without waiting.
	cv_.wait_for(lock, timeout, [&] { return closed_ || seq_ > after; });
	std::vector<std::string> out;
	if (closed_)
		return out;
	for (const auto &[seq, json] : kept_)
		if (seq > after)
			out.push_back(json);
	// A slow reader skips what was already discarded: with after 10, seq_ 100 and events 51 to 100
	// kept, it gets those 50 and moves to 100.
	after = seq_;
	return out;
}

std::vector<std::string> EventHub::recent() const
{
	std::lock_guard lock(mu_);
	std::vector<std::string> out;
	for (const auto &[seq, json] : kept_)
		out.push_back(json);
	return out;
}

void EventHub::close()
{
	{
		std::lock_guard lock(mu_);
		closed_ = true;
	}
	cv_.notify_all();
}

bool EventHub::closed() const
{
	std::lock_guard lock(mu_);
	return closed_;
}

} // namespace web
