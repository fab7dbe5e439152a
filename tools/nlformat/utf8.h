// Client texts (host names, client ids, vendor classes) are bytes that any
// client chose; whatever shows them as text (JSON, a web page) needs valid
// UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace nlformat {

// bytes as valid UTF-8: every well-formed sequence as it is, and each byte
// that does not begin one (a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF, a sequence cut short, fe, ff) as
// U+FFFD. A cut sequence becomes one U+FFFD per byte, so that the bytes
// that follow are read afresh.
std::string to_valid_utf8(std::string_view bytes);

} // namespace nlformat
