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
using umode_t = unsigned short; // file type and permission bits
// The same types as the C library's on every word size: a 64-bit file
// position, and a signed size as wide as size_t (int on 32-bit hosts, long on
// 64-bit ones, as ptrdiff_t is).
using loff_t = std::int64_t;
using ssize_t = std::ptrdiff_t;
static_assert(sizeof(loff_t) == 8);
static_assert(sizeof(ssize_t) == sizeof(std::size_t));

// Marks a pointer into the caller's (user) address space. Only the user-copy
// functions may dereference it.
#define __user
