// Read sections: how a record that the platform removes (a departed device)
// stays valid for threads that may still hold a pointer to it without a
// reference: the frame workers (the device of a frame) and the timer thread
// (a bridge device returned by br_get_br_dev_by_dev).
//
// Such a thread wraps its use in a ReadSection. The remover unlinks the
// record first, then takes a stamp with retire_stamp(); the record may be
// freed once quiescent_since(stamp) is true: every thread that was inside a
// section when the record was unlinked has left it. Nothing waits: removed
// records are freed later, when the remover next looks.
#pragma once

#include <cstdint>

namespace live {

class ReadSection {
public:
	ReadSection();
	~ReadSection();
	ReadSection(const ReadSection &) = delete;
	ReadSection &operator=(const ReadSection &) = delete;
};

// Called after a record has been unlinked from everything readers search.
std::uint64_t retire_stamp();
// True when no thread is inside a section it entered before stamp was taken.
bool quiescent_since(std::uint64_t stamp);

} // namespace live
