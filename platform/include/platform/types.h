// Fixed-width integer names and small markers shared by every platform header.
#pragma once

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

// Big-endian (network order) values; plain integers, the name documents intent.
using __be16 = std::uint16_t;
using __be32 = std::uint32_t;

using gfp_t = unsigned int;
using loff_t = long; // 64-bit file position, as the C library's
using ssize_t = long;

// Marks a pointer into the caller's (user) address space. Only the user-copy
// functions may dereference it.
#define __user
