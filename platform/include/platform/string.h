// Bounded copies of texts, as the kernel's strscpy and strscpy_pad.
#pragma once

#include "platform/types.h"

// Copy the text src into dest, a field of size bytes: as much of it as fits
// with its NUL, and the NUL. src is read no further than size bytes, so it
// need not be terminated within them. The length copied, or -E2BIG when the
// text was cut (or size is 0, when nothing is written).
ssize_t strscpy(char *dest, const char *src, size_t size);
// The same, and the bytes of dest behind the NUL zeroed: a field that goes
// out whole (a record sent or kept) carries nothing of what it held before.
ssize_t strscpy_pad(char *dest, const char *src, size_t size);
