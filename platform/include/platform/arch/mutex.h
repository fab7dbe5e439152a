// The user-space platforms' mutex: a futex-style word, the holder's token
// for lock assertions and a name. Included by platform/mutex.h.
#pragma once

#include <atomic>

struct mutex {
	std::atomic<int> state{0};                // 0 free, 1 held, 2 held with sleepers
	std::atomic<const void *> owner{nullptr}; // the holder's thread token, or null
	const char *name = nullptr;               // for lock assertions; set by mutex_init
};

// A mutex defined unlocked at compile time.
#define DEFINE_MUTEX(mutexname) struct mutex mutexname = {{0}, {nullptr}, #mutexname}
