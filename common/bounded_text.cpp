#include "bounded_text.h"

#include <stdarg.h>

int text_copy(wchar_t *dst, size_t capacity, const wchar_t *src)
{
    if (capacity == 0) return 0;
    dst[0] = 0;
    return text_append(dst, capacity, src);
}

int text_append(wchar_t *dst, size_t capacity, const wchar_t *src)
{
    return text_append_n(dst, capacity, src, (size_t)-1);
}

int text_append_n(wchar_t *dst, size_t capacity, const wchar_t *src, size_t length)
{
    if (capacity == 0) return 0;
    size_t at = 0;
    while (at < capacity && dst[at]) at++;
    if (at == capacity) {
        // Not terminated: make it a text before appending to it.
        dst[capacity - 1] = 0;
        return 0;
    }
    for (; length > 0 && *src; length--) {
        if (at + 1 >= capacity) {
            dst[at] = 0;
            return 0;
        }
        dst[at++] = *src++;
    }
    dst[at] = 0;
    return 1;
}

int text_format(wchar_t *dst, size_t capacity, const wchar_t *format, ...)
{
    if (capacity == 0) return 0;
    va_list args;
    va_start(args, format);
    int fit = 1;
    size_t at = 0;
    dst[0] = 0;
    for (const wchar_t *f = format; *f && fit; f++) {
        const wchar_t *piece = NULL;
        wchar_t one[2] = {*f, 0};
        if (f[0] == L'%' && f[1] == L's') {
            piece = va_arg(args, const wchar_t *);
            if (!piece) piece = L"";
            f++;
        } else if (f[0] == L'%' && f[1] == L'%') {
            piece = L"%";
            f++;
        } else {
            piece = one;
        }
        fit = text_append(dst + at, capacity - at, piece);
        while (dst[at]) at++;
    }
    va_end(args);
    return fit;
}
