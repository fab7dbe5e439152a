// Escaping of client texts for a terminal.
#include "terminal_text.h"

#include <cstdio>

namespace ctl {

std::size_t utf8_sequence(std::string_view bytes)
{
	if (bytes.empty())
		return 0;
	const auto b0 = static_cast<unsigned char>(bytes[0]);
	if (b0 < 0x80)
		return 1;
	std::size_t n;
	// min is the smallest code point that needs n bytes, kept to catch overlong forms: c0 80
	// decodes to 0, below 0x80, and is refused.
	char32_t cp, min;
	if ((b0 & 0xe0) == 0xc0) {
		n = 2, cp = b0 & 0x1f, min = 0x80;
	} else if ((b0 & 0xf0) == 0xe0) {
		n = 3, cp = b0 & 0x0f, min = 0x800;
	} else if ((b0 & 0xf8) == 0xf0) {
		n = 4, cp = b0 & 0x07, min = 0x10000;
	} else {
		return 0;
	}
	// Must precede the loop, which reads bytes[1] to bytes[n - 1].
	if (bytes.size() < n)
		return 0;
	for (std::size_t i = 1; i < n; i++) {
		const auto b = static_cast<unsigned char>(bytes[i]);
		if ((b & 0xc0) != 0x80)
			return 0;
		cp = (cp << 6) | (b & 0x3f);
	}
	if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
		return 0;
	return n;
}

std::string terminal_text(std::string_view bytes)
{
	std::string out;
	auto hex = [&out](unsigned char c) {
		char buf[5];
		std::snprintf(buf, sizeof buf, "\\x%02x", c);
		out += buf;
	};
	while (!bytes.empty()) {
		const auto c = static_cast<unsigned char>(bytes[0]);
		const std::size_t n = utf8_sequence(bytes);
		// c2 9b is valid UTF-8 for (0x02 << 6) | 0x1b = 0x9b, so utf8_sequence accepts it and C1
		// needs its own test. n == 2 guarantees that bytes[1] exists.
		const bool c1 = n == 2 && c == 0xc2 && static_cast<unsigned char>(bytes[1]) < 0xa0;
		// Only one byte is consumed, so a good character after a bad lead byte survives: e2 41
		// becomes \xe2 and then A.
		if (n == 0 || c < 0x20 || c == 0x7f) {
			hex(c);
			bytes.remove_prefix(1);
		} else if (c1) {
			hex(c);
			hex(static_cast<unsigned char>(bytes[1]));
			bytes.remove_prefix(2);
		} else {
			if (c == '\\' || c == '"')
				out += '\\';
			out.append(bytes.substr(0, n));
			bytes.remove_prefix(n);
		}
	}
	return out;
}

} // namespace ctl
