// Conversions between host order and network (big-endian) order: byte swaps
// on little-endian hosts, nothing on big-endian ones.
#pragma once

#include "platform/types.h"

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define DHCP_SNP_HOST_TO_BE16(v) __builtin_bswap16(v)
#define DHCP_SNP_HOST_TO_BE32(v) __builtin_bswap32(v)
#elif __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define DHCP_SNP_HOST_TO_BE16(v) (v)
#define DHCP_SNP_HOST_TO_BE32(v) (v)
#else
#error "the host is neither little- nor big-endian"
#endif

static inline __be16 cpu_to_be16(u16 v)
{
	return static_cast<__be16>(DHCP_SNP_HOST_TO_BE16(v));
}
static inline u16 be16_to_cpu(__be16 v)
{
	return static_cast<u16>(DHCP_SNP_HOST_TO_BE16(v));
}
static inline __be32 cpu_to_be32(u32 v)
{
	return DHCP_SNP_HOST_TO_BE32(v);
}
static inline u32 be32_to_cpu(__be32 v)
{
	return DHCP_SNP_HOST_TO_BE32(v);
}

#undef DHCP_SNP_HOST_TO_BE16
#undef DHCP_SNP_HOST_TO_BE32
