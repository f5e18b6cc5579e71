// Bounded writes into fixed UTF-16 buffers. Every function keeps the buffer
// zero-terminated (for a capacity above 0) and tells whether the whole text fit.
#ifndef LOCKMERE_COMMON_BOUNDED_TEXT_H
#define LOCKMERE_COMMON_BOUNDED_TEXT_H

#include <stddef.h>
#include <wchar.h>

// Copies `src` into `dst`; returns 1 when it fit, 0 when it was cut.
int text_copy(wchar_t *dst, size_t capacity, const wchar_t *src);

// Appends `src` to the text already in `dst`; returns 1 when it fit, 0 when it was cut.
int text_append(wchar_t *dst, size_t capacity, const wchar_t *src);

// Appends the first `length` characters of `src` (or fewer, where it ends
// before); returns 1 when they fit, 0 when they were cut.
int text_append_n(wchar_t *dst, size_t capacity, const wchar_t *src, size_t length);

// Formats with "%s" (a zero-terminated wide string) and "%%" only; a text that
// does not fit is cut. Returns 1 when it fit, 0 when it was cut.
int text_format(wchar_t *dst, size_t capacity, const wchar_t *format, ...);

#endif
