// Tokenizer and number notation of the scenario scripts.
#include "script.h"

#include <limits>

#include "frames.h"

namespace runner {

namespace {

// Turns a script line into tokens, and tokens into numbers and key=value pairs. tokenize walks the
// line with one index, which the quote and escape helpers share and move forward. parse_number
// answers malformed text with nullopt, and number_arg turns that, or a value out of range, into a
// ScriptError. The parts from split_arg are views, so the token's text has to outlive them.
bool blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the escape after a backslash at line[i]; advances i past it.
char read_escape(std::string_view line, std::size_t &i)
{
	if (i >= line.size())
		throw ScriptError("unterminated quote");
	const char e = line[i++];
	switch (e) {
	case 'n':
		return '\n';
	case 't':
		return '\t';
	case '\\':
		return '\\';
	case '"':
		return '"';
	case '0':
		return '\0';
	case 'x':
		// Takes exactly two digits: \x414 gives the character 0x41 followed by a plain '4'.
		if (i + 2 <= line.size()) {
			const int hi = frames::hex_digit(line[i]);
			const int lo = frames::hex_digit(line[i + 1]);
			if (hi >= 0 && lo >= 0) {
				i += 2;
				return static_cast<char>(hi << 4 | lo);
			}
		}
		throw ScriptError("bad escape \\x" + std::string(line.substr(i, 2)));
	default:
		throw ScriptError(std::string("bad escape \\") + e);
	}
}

// Reads a quoted part starting after its opening quote; advances i past the
// closing quote.
void read_quoted(std::string_view line, std::size_t &i, std::string &token)
{
	for (;;) {
		if (i >= line.size())
			throw ScriptError("unterminated quote");
		const char c = line[i++];
		if (c == '"')
			return;
		// An escaped quote is consumed by read_escape, so it does not close the quoted part.
		token += c == '\\' ? read_escape(line, i) : c;
	}
}

} // namespace

std::vector<std::string> tokenize(std::string_view line)
{
	std::vector<std::string> tokens;
	std::size_t i = 0;
	for (;;) {
		while (i < line.size() && blank(line[i]))
			i++;
		if (i >= line.size())
			break;
		// Only a '#' at the start of the line's first token opens a comment; a later one is
		// ordinary text.
		if (tokens.empty() && line[i] == '#')
			break;
		// A pair of quotes with nothing between them still yields a token, an empty one.
		std::string token;
		while (i < line.size() && !blank(line[i])) {
			if (line[i] == '"') {
				i++;
				read_quoted(line, i, token);
			} else {
				token += line[i++];
			}
		}
		tokens.push_back(std::move(token));
	}
	return tokens;
}

std::optional<long long> parse_number(std::string_view text)
{
	const bool negative = !text.empty() && text.front() == '-';
	if (negative)
		text.remove_prefix(1);
	unsigned base = 10;
	if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
		base = 16;
		text.remove_prefix(2);
	}
	// Catches both the empty text and a lone "-".
	if (text.empty())
		return std::nullopt;
	// The magnitude may reach 2^63 for the most negative value.
	constexpr unsigned long long limit = 1ULL << 63;
	unsigned long long value = 0;
	for (char c : text) {
		const int d = frames::hex_digit(c);
		// hex_digit also accepts the letters a to f, which the second test refuses in base 10.
		if (d < 0 || static_cast<unsigned>(d) >= base)
			return std::nullopt;
		// Tested before multiplying, so value never passes 2^63. After 922337203685477580, a digit
		// 8 is accepted and gives exactly 2^63, while a 9 is refused.
		if (value > (limit - static_cast<unsigned>(d)) / base)
			return std::nullopt;
		value = value * base + static_cast<unsigned>(d);
	}
	// 2^63 does not fit long long before negation, so that case returns the minimum directly.
	if (negative)
		return value == limit ? std::numeric_limits<long long>::min()
		                      : -static_cast<long long>(value);
	if (value == limit)
		return std::nullopt;
	return static_cast<long long>(value);
}

Arg split_arg(std::string_view token)
{
	const std::size_t eq = token.find('=');
	if (eq == std::string_view::npos)
		return {token, std::nullopt};
	// "mac=" has an empty value, which differs from no value; "a=b=c" splits into "a" and "b=c".
	return {token.substr(0, eq), token.substr(eq + 1)};
}

void bad_argument(std::string_view token)
{
	throw ScriptError("bad argument " + std::string(token));
}

long long number_arg(std::string_view text, long long min, long long max, std::string_view token)
{
	const std::optional<long long> n = parse_number(text);
	if (!n || *n < min || *n > max)
		bad_argument(token);
	return *n;
}

} // namespace runner
