// Client texts (host names, vendors) made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace ctl {

// bytes with every byte a terminal would act on written as \xHH: C0
// controls, DEL, the C1 controls (0x80-0x9f as single bytes and as UTF-8
// U+0080-U+009F, 0x9b being an escape of its own on many terminals) and
// bytes that are not UTF-8; a backslash becomes \\ and a double quote \".
// Other UTF-8 passes unchanged.
std::string terminal_text(std::string_view bytes);

// Length of the valid UTF-8 sequence at the start of bytes; 0 when it is
// not one (bad lead byte, missing or wrong continuation, overlong form,
// surrogate or beyond U+10FFFF).
std::size_t utf8_sequence(std::string_view bytes);

} // namespace ctl
