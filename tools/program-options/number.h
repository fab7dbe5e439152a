// Numbers on the programs' command lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dhcp_snp {

// Which digits a number may be written in.
enum class Digits {
	decimal,        // 8067
	decimal_or_hex, // 1146310224 or 0x44534e50 (0X too)
};

// TEXT as a number from lo to hi: digits only (leading zeros are decimal),
// no sign, no blank, nothing after them; nothing when TEXT is anything else
// or lies outside the bounds (also beyond 64 bits).
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t lo, std::uint64_t hi,
                                          Digits digits = Digits::decimal_or_hex);

} // namespace dhcp_snp
