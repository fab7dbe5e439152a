#include "number.h"

namespace dhcp_snp {

namespace {

// The value of one digit in base 10 or 16, or -1.
int digit_value(char c, unsigned base)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (base == 16 && c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (base == 16 && c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

} // namespace

std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t lo, std::uint64_t hi,
                                          Digits digits)
{
	unsigned base = 10;
	if (digits == Digits::decimal_or_hex &&
	    (text.starts_with("0x") || text.starts_with("0X"))) {
		base = 16;
		text.remove_prefix(2);
	}
	if (text.empty())
		return std::nullopt;
	std::uint64_t v = 0;
	for (char c : text) {
		const int d = digit_value(c, base);
		if (d < 0)
			return std::nullopt;
		// Past hi, whatever follows; checked before the product can wrap.
		const auto du = static_cast<std::uint64_t>(d);
		if (du > hi || v > (hi - du) / base)
			return std::nullopt;
		v = v * base + du;
	}
	if (v < lo)
		return std::nullopt;
	return v;
}

} // namespace dhcp_snp
