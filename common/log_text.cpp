// A log line's text: UTF-8, control characters escaped, cut at whole characters.
#include "log_text.h"

static int put(char *out, size_t capacity, size_t *used, const char *bytes, size_t n)
{
    if (*used + n > capacity) return 0;
    for (size_t i = 0; i < n; i++) out[*used + i] = bytes[i];
    *used += n;
    return 1;
}

static int escaped(char *out, size_t capacity, size_t *used, unsigned long c)
{
    static const char hex[] = "0123456789ABCDEF";
    char e[6] = {'\\', 'u', 0, 0, 0, 0};
    if (c < 0x100) {
        e[1] = 'x';
        e[2] = hex[c >> 4];
        e[3] = hex[c & 15];
        return put(out, capacity, used, e, 4);
    }
    for (int i = 0; i < 4; i++) e[2 + i] = hex[(c >> (12 - 4 * i)) & 15];
    return put(out, capacity, used, e, 6);
}

static int utf8(char *out, size_t capacity, size_t *used, unsigned long c)
{
    char b[4];
    size_t n;
    if (c < 0x80) {
        b[0] = (char)c;
        n = 1;
    } else if (c < 0x800) {
        b[0] = (char)(0xC0 | c >> 6);
        b[1] = (char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = (char)(0xE0 | c >> 12);
        b[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[2] = (char)(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = (char)(0xF0 | c >> 18);
        b[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        b[3] = (char)(0x80 | (c & 0x3F));
        n = 4;
    }
    return put(out, capacity, used, b, n);
}

int log_text_append(char *out, size_t capacity, size_t *used, const wchar_t *text)
{
    for (const wchar_t *t = text; *t; t++) {
        unsigned long c = (unsigned long)*t;
        if (c >= 0xD800 && c <= 0xDBFF && t[1] >= 0xDC00 && t[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((unsigned long)t[1] - 0xDC00);
            t++;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            if (!escaped(out, capacity, used, c & 0xFFFF)) return 0;
            continue;
        }
        const int control = c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
        if (!(control ? escaped(out, capacity, used, c) : utf8(out, capacity, used, c))) return 0;
    }
    return 1;
}

int log_ascii_append(char *out, size_t capacity, size_t *used, const char *text)
{
    size_t n = 0;
    while (text[n]) n++;
    return put(out, capacity, used, text, n);
}
