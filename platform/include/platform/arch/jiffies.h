// The user-space platforms' tick counter, which each platform advances.
// Included by platform/jiffies.h.
#pragma once

#include <atomic>

#include "platform/types.h"

extern std::atomic<u32> jiffies;
