// Hardware addresses of Ethernet devices.
#pragma once

#include "platform/compiler.h"
#include "platform/types.h"

// true when the six bytes at a and b are the same address. Neither may be
// null; neither need be aligned. In line, as a 4-byte and a 2-byte word of
// each: a bucket walk compares every entry's address this way, with the
// address it looks for loaded once.
static __always_inline bool ether_addr_equal(const u8 *a, const u8 *b)
{
	u32 a4, b4;
	u16 a2, b2;

	__builtin_memcpy(&a4, a, 4);
	__builtin_memcpy(&b4, b, 4);
	__builtin_memcpy(&a2, a + 4, 2);
	__builtin_memcpy(&b2, b + 4, 2);
	return ((a4 ^ b4) | static_cast<u32>(a2 ^ b2)) == 0;
}
