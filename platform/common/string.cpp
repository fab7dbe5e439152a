// Bounded copies of texts, with the kernel's results.
#include "platform/string.h"

#include <cstring>

#include "platform/errno.h"

ssize_t strscpy(char *dest, const char *src, size_t size)
{
	if (size == 0)
		return -E2BIG;
	size_t n = 0;
	while (n < size - 1 && src[n] != '\0')
		n++;
	std::memcpy(dest, src, n);
	dest[n] = '\0';
	// Cut when the text goes on behind the last byte that fits.
	if (n == size - 1 && src[n] != '\0')
		return -E2BIG;
	return static_cast<ssize_t>(n);
}

ssize_t strscpy_pad(char *dest, const char *src, size_t size)
{
	ssize_t r = strscpy(dest, src, size);

	if (size != 0) {
		size_t n = std::strlen(dest);
		std::memset(dest + n + 1, 0, size - n - 1);
	}
	return r;
}
