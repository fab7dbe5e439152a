// Bytes made valid UTF-8, as RFC 3629 defines it.
#include "utf8.h"

#include <cstddef>

namespace nlformat {

namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd"; // U+FFFD

// The length of the well-formed sequence at the start of s, or 0. The
// second byte's range rules out overlong forms, surrogates and code points
// above U+10FFFF (RFC 3629, table 3-7 of Unicode).
std::size_t sequence_length(std::string_view s)
{
	const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
	const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xc0) == 0x80; };
	const unsigned char c = b(0);
	if (c < 0x80)
		return 1;
	unsigned char lo = 0x80, hi = 0xbf;
	std::size_t n;
	if (c >= 0xc2 && c <= 0xdf) {
		n = 2;
	} else if (c >= 0xe0 && c <= 0xef) {
		n = 3;
		if (c == 0xe0)
			lo = 0xa0; // below: overlong
		else if (c == 0xed)
			hi = 0x9f; // above: surrogates
	} else if (c >= 0xf0 && c <= 0xf4) {
		n = 4;
		if (c == 0xf0)
			lo = 0x90; // below: overlong
		else if (c == 0xf4)
			hi = 0x8f; // above: beyond U+10FFFF
	} else {
		return 0; // continuation byte, c0, c1, f5 to ff
	}
	if (s.size() < 2 || b(1) < lo || b(1) > hi)
		return 0;
	for (std::size_t i = 2; i < n; i++)
		if (!cont(i))
			return 0;
	return n;
}

} // namespace

std::string to_valid_utf8(std::string_view bytes)
{
	std::string out;
	out.reserve(bytes.size());
	while (!bytes.empty()) {
		const std::size_t n = sequence_length(bytes);
		if (n == 0) {
			out += kReplacement;
			bytes.remove_prefix(1);
		} else {
			out += bytes.substr(0, n);
			bytes.remove_prefix(n);
		}
	}
	return out;
}

} // namespace nlformat
