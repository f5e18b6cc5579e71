#include "failure_text.h"

#include "bounded_text.h"

// What ends an embedding or an override, and what ends an isolate. Each of those
// that a path opens is ended right where it opens: it then acts on nothing, and
// the path reads in the order it is stored. Nothing else is added: the path's
// lines are paragraphs of their own, left to right, so an embedding around them
// would change nothing, and fonts without these characters draw them as boxes
// (Wine's Japanese one does wherever a line holds no right-to-left text; the
// isolates, which Windows knows from 8.1 on only, its English one too).
static const wchar_t kPopFormatting = 0x202C;
static const wchar_t kPopIsolate = 0x2069;

// What closes `c` when it opens an embedding, an override or an isolate; else 0.
static wchar_t closer_of(wchar_t c)
{
    if (c >= 0x202A && c <= 0x202E && c != kPopFormatting) return kPopFormatting;
    if (c >= 0x2066 && c <= 0x2068) return kPopIsolate;
    return 0;
}

// 2 for a surrogate pair, which is one character drawn.
static size_t unit_length(const wchar_t *at)
{
    return (at[0] >= 0xD800 && at[0] <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) ? 2 : 1;
}

// The length of the next line of `path`, which is not empty.
static size_t line_length(const wchar_t *path, long max_width, const TextWidth *width)
{
    size_t fit = unit_length(path);
    while (path[fit]) {
        const size_t next = fit + unit_length(path + fit);
        if (width->measure(width->context, path, next) > max_width) break;
        fit = next;
    }
    if (!path[fit]) return fit;
    // After the last backslash that fits, unless the line would hold backslashes only
    // (the start of \\server\share).
    size_t name = 0;
    while (path[name] == L'\\') name++;
    for (size_t end = fit; end > name; end--)
        if (path[end - 1] == L'\\') return end;
    return fit;
}

static int put_char(wchar_t *out, size_t capacity, wchar_t c)
{
    const wchar_t one[2] = {c, 0};
    return text_append(out, capacity, one);
}

static int put_line(wchar_t *out, size_t capacity, const wchar_t *line, size_t length)
{
    int fit = 1;
    size_t start = 0;
    for (size_t i = 0; i < length; i++) {
        const wchar_t closer = closer_of(line[i]);
        if (!closer) continue;
        fit &= text_append_n(out, capacity, line + start, i + 1 - start);
        fit &= put_char(out, capacity, closer);
        start = i + 1;
    }
    fit &= text_append_n(out, capacity, line + start, length - start);
    fit &= put_char(out, capacity, L'\n');
    return fit;
}

int failure_text(wchar_t *out, size_t capacity, const wchar_t *folder, const wchar_t *reason, long max_width,
                 const TextWidth *width)
{
    if (capacity == 0) return 0;
    out[0] = 0;
    int fit = 1;
    for (const wchar_t *at = folder; *at;) {
        const size_t length = line_length(at, max_width, width);
        fit &= put_line(out, capacity, at, length);
        at += length;
    }
    fit &= text_append(out, capacity, reason);
    return fit;
}
