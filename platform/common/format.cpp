// Kernel-style formatting, character classes and number parsing.
#include <climits>
#include <cstring>

#include "platform/kernel.h"

namespace {

// Bounded output: counts every byte, stores those that fit before the NUL.
struct Out {
	char *buf;
	size_t size;
	// Length of the full output so far, counted past size too, because it becomes the return
	// value.
	size_t pos = 0;

	void put(char c)
	{
		if (pos + 1 < size)
			buf[pos] = c;
		++pos;
	}
	void repeat(char c, int n)
	{
		for (int i = 0; i < n; ++i)
			put(c);
	}
	// With size 4, "hello" stores "hel", pos reaches 5 and the NUL goes to buf[3]. With size 0
	// nothing is written.
	void finish()
	{
		if (size > 0)
			buf[pos < size ? pos : size - 1] = '\0';
	}
};

enum Length { LEN_INT, LEN_CHAR, LEN_SHORT, LEN_LONG, LEN_LLONG, LEN_SIZE, LEN_PTRDIFF, LEN_MAX };

struct Conv {
	bool left = false;
	bool zero = false;
	bool plus = false;
	bool space = false;
	bool alt = false;
	int width = 0;
	int precision = -1; // -1: none
	Length length = LEN_INT;
};

// Pad text of len bytes to the field width, on the side the flags ask for.
void emit_padded(Out &out, const Conv &conv, const char *text, size_t len)
{
	int pad = conv.width > static_cast<int>(len) ? conv.width - static_cast<int>(len) : 0;
	if (!conv.left)
		out.repeat(' ', pad);
	for (size_t i = 0; i < len; ++i)
		out.put(text[i]);
	if (conv.left)
		out.repeat(' ', pad);
}

void emit_string(Out &out, const Conv &conv, const char *s)
{
	if (!s)
		s = "(null)";
	size_t len = 0;
	while (s[len] && (conv.precision < 0 || len < static_cast<size_t>(conv.precision)))
		++len;
	emit_padded(out, conv, s, len);
}

// The digits of value in Base, least significant first; their count.
template <unsigned Base>
int to_digits(unsigned long long value, const char *digits, char *tmp)
{
	int n = 0;
	do {
		tmp[n++] = digits[value % Base];
		value /= Base;
	} while (value);
	return n;
}

void emit_number(Out &out, const Conv &conv, unsigned long long value, bool negative, unsigned base,
                 bool upper)
{
	const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
	// A 64-bit value needs at most 22 octal digits; zeros asked for by a precision go straight to
	// out.
	char tmp[32];
	int n = 0;
	// C rule: precision 0 prints nothing for the value 0.
	if (!(value == 0 && conv.precision == 0)) {
		// Constant bases let the compiler divide by multiplying: records
		// on the packet path are formatted with these.
		switch (base) {
		case 10:
			n = to_digits<10>(value, digits, tmp);
			break;
		case 16:
			n = to_digits<16>(value, digits, tmp);
			break;
		default:
			n = to_digits<8>(value, digits, tmp);
			break;
		}
	}
	// The common case, a plain %d, %u or %x: the digits alone.
	if (!negative && conv.width == 0 && conv.precision < 0 && !conv.plus && !conv.space &&
	    !conv.alt) {
		while (n > 0)
			out.put(tmp[--n]);
		return;
	}
	char sign = 0;
	if (negative)
		sign = '-';
	else if (conv.plus)
		sign = '+';
	else if (conv.space)
		sign = ' ';
	const char *prefix = "";
	if (conv.alt && base == 16 && n > 0 && !(n == 1 && tmp[0] == '0'))
		prefix = upper ? "0X" : "0x";
	int zeros = conv.precision > n ? conv.precision - n : 0;
	// %#o needs a leading zero: 8 prints as 010. None is added when the precision already put one
	// there or the digits are just 0.
	if (conv.alt && base == 8 && zeros == 0 && (n == 0 || tmp[n - 1] != '0'))
		zeros = 1;
	// For %+06d of 42, two digits and a sign make 3, pad is 3, and the result is +00042.
	int body = n + zeros + (sign ? 1 : 0) + static_cast<int>(std::strlen(prefix));
	int pad = conv.width > body ? conv.width - body : 0;
	// Left alignment or a given precision switches zero padding off: %06.3d of 42 is three spaces
	// and 042.
	bool zero_pad = conv.zero && !conv.left && conv.precision < 0;
	if (!conv.left && !zero_pad)
		out.repeat(' ', pad);
	// Spaces go before the sign and prefix, padding zeros after them; otherwise -5 in %04d would
	// become 00-5 instead of -005.
	if (sign)
		out.put(sign);
	for (const char *p = prefix; *p; ++p)
		out.put(*p);
	if (zero_pad)
		out.repeat('0', pad);
	out.repeat('0', zeros);
	while (n > 0)
		out.put(tmp[--n]);
	if (conv.left)
		out.repeat(' ', pad);
}

// %pM: six bytes as lower-case hex pairs joined by colons.
void emit_mac(Out &out, const Conv &conv, const unsigned char *mac)
{
	if (!mac) {
		emit_string(out, conv, nullptr);
		return;
	}
	static const char hex[] = "0123456789abcdef";
	char text[17];
	for (int i = 0; i < 6; ++i) {
		text[i * 3] = hex[mac[i] >> 4];
		text[i * 3 + 1] = hex[mac[i] & 15];
		if (i < 5)
			text[i * 3 + 2] = ':';
	}
	emit_padded(out, conv, text, sizeof text);
}

// %pI4: four bytes in network order as dotted decimal.
void emit_ipv4(Out &out, const Conv &conv, const unsigned char *ip)
{
	if (!ip) {
		emit_string(out, conv, nullptr);
		return;
	}
	char text[16];
	size_t len = 0;
	for (int i = 0; i < 4; ++i) {
		unsigned v = ip[i];
		if (v >= 100)
			text[len++] = static_cast<char>('0' + v / 100);
		// Tests the whole value, not the tens digit, so 105 keeps its middle 0 while 7 prints as
		// one digit.
		if (v >= 10)
			text[len++] = static_cast<char>('0' + v / 10 % 10);
		text[len++] = static_cast<char>('0' + v % 10);
		if (i < 3)
			text[len++] = '.';
	}
	emit_padded(out, conv, text, len);
}

// Takes the next argument with the type it was passed as. char and short arrive promoted to int
// and are cut back here: 300 under %hhd gives 44. The list is a reference, so the caller's
// position advances.
long long fetch_signed(va_list &args, Length length)
{
	switch (length) {
	case LEN_CHAR:
		return static_cast<signed char>(va_arg(args, int));
	case LEN_SHORT:
		return static_cast<short>(va_arg(args, int));
	case LEN_LONG:
		return va_arg(args, long);
	case LEN_LLONG:
		return va_arg(args, long long);
	case LEN_SIZE:
		return va_arg(args, ssize_t);
	case LEN_PTRDIFF:
		return va_arg(args, ptrdiff_t);
	case LEN_MAX:
		return va_arg(args, intmax_t);
	case LEN_INT:
		break;
	}
	return va_arg(args, int);
}

unsigned long long fetch_unsigned(va_list &args, Length length)
{
	switch (length) {
	case LEN_CHAR:
		return static_cast<unsigned char>(va_arg(args, unsigned int));
	case LEN_SHORT:
		return static_cast<unsigned short>(va_arg(args, unsigned int));
	case LEN_LONG:
		return va_arg(args, unsigned long);
	case LEN_LLONG:
		return va_arg(args, unsigned long long);
	case LEN_SIZE:
		return va_arg(args, size_t);
	case LEN_PTRDIFF:
		return static_cast<unsigned long long>(va_arg(args, ptrdiff_t));
	case LEN_MAX:
		return va_arg(args, uintmax_t);
	case LEN_INT:
		break;
	}
	return va_arg(args, unsigned int);
}

// Reads flags, width, precision and length of one conversion; fmt ends on
// the conversion character.
const char *parse_conversion(const char *fmt, Conv &conv, va_list &args)
{
	// Flags come in any order; a 0 is a flag only before the width starts, so %010d has the zero
	// flag and width 10.
	for (;; ++fmt) {
		if (*fmt == '-')
			conv.left = true;
		else if (*fmt == '0')
			conv.zero = true;
		else if (*fmt == '+')
			conv.plus = true;
		else if (*fmt == ' ')
			conv.space = true;
		else if (*fmt == '#')
			conv.alt = true;
		else
			break;
	}
	if (*fmt == '*') {
		conv.width = va_arg(args, int);
		// A negative * width means left-aligned with its absolute value. INT_MIN has no positive
		// counterpart and becomes INT_MAX.
		if (conv.width < 0) {
			conv.left = true;
			conv.width = conv.width == INT_MIN ? INT_MAX : -conv.width;
		}
		++fmt;
	} else {
		while (*fmt >= '0' && *fmt <= '9')
			conv.width = conv.width * 10 + (*fmt++ - '0');
	}
	if (*fmt == '.') {
		++fmt;
		// A dot without digits means precision 0; a negative * precision counts as none.
		conv.precision = 0;
		if (*fmt == '*') {
			conv.precision = va_arg(args, int);
			if (conv.precision < 0)
				conv.precision = -1;
			++fmt;
		} else {
			while (*fmt >= '0' && *fmt <= '9')
				conv.precision = conv.precision * 10 + (*fmt++ - '0');
		}
	}
	switch (*fmt) {
	case 'h':
		conv.length = fmt[1] == 'h' ? LEN_CHAR : LEN_SHORT;
		fmt += fmt[1] == 'h' ? 2 : 1;
		break;
	case 'l':
		conv.length = fmt[1] == 'l' ? LEN_LLONG : LEN_LONG;
		fmt += fmt[1] == 'l' ? 2 : 1;
		break;
	case 'L':
	case 'q':
		conv.length = LEN_LLONG;
		++fmt;
		break;
	case 'z':
		conv.length = LEN_SIZE;
		++fmt;
		break;
	case 't':
		conv.length = LEN_PTRDIFF;
		++fmt;
		break;
	case 'j':
		conv.length = LEN_MAX;
		++fmt;
		break;
	default:
		break;
	}
	return fmt;
}

// %p and its extensions; returns the last character consumed.
const char *emit_pointer(Out &out, Conv conv, const char *fmt, va_list &args)
{
	// fmt stands on the p. An extension returns its own last character, one further for %pM and
	// two for %pI4, because the loop in vsnprintf then steps past it.
	const void *ptr = va_arg(args, const void *);
	if (fmt[1] == 'M') {
		emit_mac(out, conv, static_cast<const unsigned char *>(ptr));
		return fmt + 1;
	}
	if (fmt[1] == 'I' && fmt[2] == '4') {
		emit_ipv4(out, conv, static_cast<const unsigned char *>(ptr));
		return fmt + 2;
	}
	// A plain pointer: hexadecimal, zero-padded to its full width by default.
	if (conv.width == 0) {
		conv.width = 2 * sizeof(void *);
		conv.zero = true;
	}
	emit_number(out, conv, reinterpret_cast<uintptr_t>(ptr), false, 16, false);
	return fmt;
}

} // namespace

namespace kernel {

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	Out out{buf, size};
	va_list ap;
	// The helpers advance the list through a va_list reference. Where va_list is an array type,
	// the parameter has decayed to a pointer and would not bind to it; the local copy does.
	va_copy(ap, args);
	for (; *fmt; ++fmt) {
		if (*fmt != '%') {
			out.put(*fmt);
			continue;
		}
		Conv conv;
		fmt = parse_conversion(fmt + 1, conv, ap);
		switch (*fmt) {
		case 'd':
		case 'i': {
			long long v = fetch_signed(ap, conv.length);
			// Negated as unsigned, since -LLONG_MIN does not fit in a long long.
			unsigned long long mag = v < 0 ? 0ull - static_cast<unsigned long long>(v)
			                               : static_cast<unsigned long long>(v);
			emit_number(out, conv, mag, v < 0, 10, false);
			break;
		}
		case 'u':
			emit_number(out, conv, fetch_unsigned(ap, conv.length), false, 10, false);
			break;
		case 'x':
		case 'X':
			// The sign flags belong to signed conversions; without this, %+x of 255 would print
			// +ff.
			conv.plus = conv.space = false;
			emit_number(out, conv, fetch_unsigned(ap, conv.length), false, 16,
			            *fmt == 'X');
			break;
		case 'o':
			conv.plus = conv.space = false;
			emit_number(out, conv, fetch_unsigned(ap, conv.length), false, 8, false);
			break;
		case 'c': {
			char c = static_cast<char>(va_arg(ap, int));
			emit_padded(out, conv, &c, 1);
			break;
		}
		case 's':
			emit_string(out, conv, va_arg(ap, const char *));
			break;
		case 'p':
			fmt = emit_pointer(out, conv, fmt, ap);
			break;
		case '%':
			out.put('%');
			break;
		case '\0':
			// A lone '%' at the end prints nothing more.
			--fmt;
			break;
		// Unknown conversions are echoed without their flags or width: %5y prints %y.
		default:
			out.put('%');
			out.put(*fmt);
			break;
		}
	}
	va_end(ap);
	out.finish();
	// The length the whole text needs, even when it was cut, so a result of size or more means
	// truncation.
	return out.pos > INT_MAX ? INT_MAX : static_cast<int>(out.pos);
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int n = vsnprintf(buf, size, fmt, args);
	va_end(args);
	return n;
}

bool isspace(unsigned char c)
{
	return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0xa0;
}

bool isdigit(unsigned char c)
{
	return c >= '0' && c <= '9';
}

bool isxdigit(unsigned char c)
{
	return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace kernel

namespace {

int digit_value(unsigned char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'Z')
		return c - 'A' + 10;
	// Above every base simple_strtoul accepts, so any other character, the NUL included, ends its
	// loop.
	return 99;
}

bool hex_prefix(const char *cp)
{
	// The x must be followed by a hex digit: 0xg has no prefix, so with base 0 it reads as octal 0
	// and stops at the x.
	return cp[0] == '0' && (cp[1] == 'x' || cp[1] == 'X') &&
	       kernel::isxdigit(static_cast<unsigned char>(cp[2]));
}

} // namespace

// Reads digits from cp until a character does not fit the base; neither leading spaces nor a sign
// are skipped. Base 0 picks by prefix: 0x1f is 31, 017 is 15, 42 is 42. Without a digit the result
// is 0 and *endp is cp; values too large wrap around.
unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	if (base == 0) {
		if (hex_prefix(cp))
			base = 16;
		else if (cp[0] == '0')
			base = 8;
		else
			base = 10;
	}
	if (base == 16 && hex_prefix(cp))
		cp += 2;
	unsigned long value = 0;
	if (base >= 2 && base <= 36) {
		for (int d;
		     (d = digit_value(static_cast<unsigned char>(*cp))) < static_cast<int>(base);
		     ++cp)
			value = value * base + static_cast<unsigned long>(d);
	}
	if (endp)
		*endp = const_cast<char *>(cp);
	return value;
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	// The negation is done in unsigned arithmetic, so the lowest long is reached without signed
	// overflow.
	if (*cp == '-')
		return static_cast<long>(0ul - simple_strtoul(cp + 1, endp, base));
	return static_cast<long>(simple_strtoul(cp, endp, base));
}

// Parses dotted decimal from srclen bytes, or up to the NUL when srclen is negative. Returns 1 and
// fills dst for exactly four octets of 0 to 255, otherwise returns 0 with dst untouched. *end is
// set either way, to the character where scanning stopped.
int in4_pton(const char *src, int srclen, u8 *dst, int delim, const char **end)
{
	size_t left = srclen < 0 ? std::strlen(src) : static_cast<size_t>(srclen);
	u8 octets[4];
	int count = 0;
	unsigned value = 0;
	bool have_digit = false;
	int ret = 0;
	const char *s = src;
	for (;; ++s, --left) {
		// Running out of length reads as a NUL, which ends the loop in this pass, so left is never
		// decremented below zero.
		char c = left > 0 ? *s : '\0';
		if (kernel::isdigit(static_cast<unsigned char>(c))) {
			value = value * 10 + static_cast<unsigned>(c - '0');
			if (value > 255)
				break;
			have_digit = true;
			continue;
		}
		bool ends = c == '\0' || (delim == -1 ? c != '.' : c == delim);
		if (!ends && c != '.')
			break;
		// Rejects an empty octet, as in 1..2 or after a trailing dot.
		if (!have_digit)
			break;
		octets[count++] = static_cast<u8>(value);
		value = 0;
		have_digit = false;
		if (ends) {
			if (count == 4) {
				std::memcpy(dst, octets, sizeof octets);
				ret = 1;
			}
			break;
		}
		if (count == 4)
			break; // a dot after the fourth octet
	}
	if (end)
		*end = s;
	return ret;
}
