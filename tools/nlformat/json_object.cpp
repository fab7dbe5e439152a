// JSON strings of arbitrary bytes.
#include "json_object.h"

#include <cstdio>

#include "utf8.h"

namespace nlformat {

namespace {

// Writes bytes as a quoted JSON string in one pass over text that to_valid_utf8 has already
// repaired.
void escape(std::string &out, unsigned code)
{
	char buf[7];
	std::snprintf(buf, sizeof buf, "\\u%04x", code);
	out += buf;
}

} // namespace

std::string json_string(std::string_view bytes)
{
	// After this, 0xc2 can only be the lead byte of a two-byte character, which the C1 test below
	// relies on.
	const std::string text = to_valid_utf8(bytes);
	std::string out = "\"";
	for (std::size_t i = 0; i < text.size(); i++) {
		// As a signed char, bytes from 0x80 would be negative and pass as control characters.
		const auto c = static_cast<unsigned char>(text[i]);
		if (c == '"' || c == '\\') {
			out += '\\';
			out += text[i];
		} else if (c == '\n') {
			out += "\\n";
		} else if (c == '\t') {
			out += "\\t";
		} else if (c < 0x20 || c == 0x7f) {
			escape(out, c);
		} else if (c == 0xc2 && i + 1 < text.size() &&
		           static_cast<unsigned char>(text[i + 1]) < 0xa0) {
			// U+0080 to U+009F: C1 controls, which terminals act on.
			escape(out, static_cast<unsigned char>(text[++i]));
		} else {
			out += text[i];
		}
	}
	out += '"';
	return out;
}

} // namespace nlformat
