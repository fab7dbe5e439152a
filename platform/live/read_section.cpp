// Read sections: one epoch slot per thread that has entered one.
#include "live/read_section.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int MAX_READERS = 1024;

std::atomic<std::uint64_t> global_epoch{1};
std::atomic<std::uint64_t> reader_epoch[MAX_READERS]; // 0: outside any section
std::atomic<bool> slot_taken[MAX_READERS];

// The calling thread's slot, given back when the thread ends.
struct Slot {
	int index = -1;
	int depth = 0; // nested sections count once
	~Slot()
	{
		if (index >= 0) {
			reader_epoch[index].store(0);
			slot_taken[index].store(false);
		}
	}
};

thread_local Slot my_slot;

int claim_slot()
{
	for (int i = 0; i < MAX_READERS; ++i) {
		bool expected = false;
		if (slot_taken[i].compare_exchange_strong(expected, true))
			return i;
	}
	std::fprintf(stderr, "dhcp-snpd: more than %d threads read device records\n", MAX_READERS);
	std::abort();
}

} // namespace

namespace live {

ReadSection::ReadSection()
{
	if (my_slot.depth++ > 0)
		return;
	if (my_slot.index < 0)
		my_slot.index = claim_slot();
	reader_epoch[my_slot.index].store(global_epoch.load());
}

ReadSection::~ReadSection()
{
	if (--my_slot.depth == 0)
		reader_epoch[my_slot.index].store(0);
}

std::uint64_t retire_stamp()
{
	return global_epoch.fetch_add(1) + 1;
}

bool quiescent_since(std::uint64_t stamp)
{
	for (int i = 0; i < MAX_READERS; ++i) {
		std::uint64_t e = reader_epoch[i].load();
		if (e != 0 && e < stamp)
			return false;
	}
	return true;
}

} // namespace live
