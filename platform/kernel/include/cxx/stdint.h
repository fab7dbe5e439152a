// The kernel build's <stdint.h>, for the plain C headers the module shares
// with user space.
#pragma once

#include <cstdint>
