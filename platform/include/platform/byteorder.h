// Conversions between host order and network (big-endian) order.
#pragma once

#include "platform/types.h"

static inline u16 cpu_to_be16(u16 v)
{
	return __builtin_bswap16(v);
}
static inline u16 be16_to_cpu(__be16 v)
{
	return __builtin_bswap16(v);
}
static inline __be32 cpu_to_be32(u32 v)
{
	return __builtin_bswap32(v);
}
static inline u32 be32_to_cpu(__be32 v)
{
	return __builtin_bswap32(v);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the platform is written for little-endian hosts");
