// Script syntax of the runner: lines split into tokens, numbers and
// key=value arguments.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// An error in the script: the run stops and reports "line N: message".
struct ScriptError : std::runtime_error {
	using std::runtime_error::runtime_error;
};

// The tokens of one line: blank-separated, double quotes (anywhere in a token)
// enclose blanks and the escapes \n \t \\ \" \0 \xHH. A blank line or one whose
// first non-blank character is '#' has no tokens. Throws ScriptError on an
// unterminated quote or an unknown escape.
std::vector<std::string> tokenize(std::string_view line);

// A decimal or 0x-hexadecimal number with an optional '-' sign; nullopt when
// the text is not one or does not fit 64 bits.
std::optional<long long> parse_number(std::string_view text);

// "key=value" split at the first '='; a bare word has no value.
struct Arg {
	std::string_view key;
	std::optional<std::string_view> value;
};
Arg split_arg(std::string_view token);

// ScriptError "bad argument TOKEN".
[[noreturn]] void bad_argument(std::string_view token);
// The number in text, within [min, max]; otherwise bad argument (token).
long long number_arg(std::string_view text, long long min, long long max, std::string_view token);

} // namespace runner
