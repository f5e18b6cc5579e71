// The failure box's text laid out: the path's lines measured by the caller, its
// directional controls closed, then the reason.
#include "failure_text.h"

#include "bounded_text.h"

// What ends an embedding or an override, and what ends an isolate. Each of those
// that a path opens is ended right where it opens: it then acts on nothing, and
// the path reads in the order it is stored. The path's lines are paragraphs of
// their own, left to right, so an embedding around them would change nothing.
static const wchar_t kPopFormatting = 0x202C;
static const wchar_t kPopIsolate = 0x2069;

// A backslash between two right-to-left names takes their direction, and the names
// then read in reverse order (C:\Users\2\1\<second>\<first>\Temp\). A
// left-to-right mark after each backslash keeps the names in stored order; it is
// added only to a path that holds right-to-left text, as fonts without it draw it
// as a box (Wine's Japanese one does wherever a line holds no right-to-left text)
// and a path copied out of the box should work as it is.
static const wchar_t kLeftToRightMark = 0x200E;

// What closes `c` when it opens an embedding, an override or an isolate; else 0.
static wchar_t closer_of(wchar_t c)
{
    if (c >= 0x202A && c <= 0x202E && c != kPopFormatting) return kPopFormatting;
    if (c >= 0x2066 && c <= 0x2068) return kPopIsolate;
    return 0;
}

// The blocks of the strong right-to-left characters (bidi class R or AL) that a
// UTF-16 unit can name: Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan, Mandaic,
// their supplements and presentation forms. The few neutral or weak characters
// inside them (Arabic digits, marks) count too: a path with one of those holds
// right-to-left text anyway, and a mark too many changes nothing.
static const struct { wchar_t first, last; } kRightToLeft[] = {
    {0x0590, 0x08FF},  // Hebrew to Arabic Extended-A
    {0xFB1D, 0xFDFF},  // Hebrew and Arabic presentation forms A
    {0xFE70, 0xFEFC},  // Arabic presentation forms B
    {0x200F, 0x200F},  // the right-to-left mark
};

// The planes past the first: Cypriot to Adlam and more (U+10800 to U+10FFF), the
// Arabic mathematical letters and Adlam (U+1E800 to U+1EFFF).
static int pair_is_right_to_left(wchar_t high, wchar_t low)
{
    const unsigned long c = 0x10000ul + ((unsigned long)(high - 0xD800) << 10) + (unsigned long)(low - 0xDC00);
    return (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

static int is_high(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
static int is_low(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

static int holds_right_to_left(const wchar_t *path)
{
    for (const wchar_t *at = path; *at; at++) {
        if (is_high(at[0]) && is_low(at[1])) {
            if (pair_is_right_to_left(at[0], at[1])) return 1;
            at++;
            continue;
        }
        for (const auto &range : kRightToLeft)
            if (*at >= range.first && *at <= range.last) return 1;
    }
    return 0;
}

// How many characters of the path as the box writes it are one piece that no line
// break may split: a surrogate pair (one character drawn), a character with what
// was put after it (the closer of what it opens, the mark after a backslash).
static size_t unit_length(const wchar_t *at)
{
    if (is_high(at[0]) && is_low(at[1])) return 2;
    if (closer_of(at[0]) || (at[0] == L'\\' && at[1] == kLeftToRightMark)) return 2;
    return 1;
}

// The length of the next line of `text`, which is not empty: as much as fits,
// measured as the box draws it, marks included.
static size_t line_length(const wchar_t *text, long max_width, const TextWidth *width)
{
    size_t fit = unit_length(text);
    while (text[fit]) {
        const size_t next = fit + unit_length(text + fit);
        if (width->measure(width->context, text, next) > max_width) break;
        fit = next;
    }
    if (!text[fit]) return fit;
    // After the last backslash that fits, unless the line would hold backslashes only
    // (the start of \\server\share).
    size_t after_backslash = 0;
    int named = 0;
    for (size_t at = 0; at < fit; at += unit_length(text + at)) {
        if (text[at] != L'\\') named = 1;
        else if (named) after_backslash = at + unit_length(text + at);
    }
    return after_backslash ? after_backslash : fit;
}

static int put_char(wchar_t *out, size_t capacity, wchar_t c)
{
    const wchar_t one[2] = {c, 0};
    return text_append(out, capacity, one);
}

// `folder` as the box writes it, before it is broken into lines.
static int put_marked(wchar_t *out, size_t capacity, const wchar_t *folder)
{
    const int marks = holds_right_to_left(folder);
    int fit = 1;
    for (const wchar_t *at = folder; *at; at++) {
        fit &= put_char(out, capacity, *at);
        const wchar_t closer = closer_of(*at);
        if (closer) fit &= put_char(out, capacity, closer);
        else if (marks && *at == L'\\') fit &= put_char(out, capacity, kLeftToRightMark);
    }
    return fit;
}

int failure_text(wchar_t *out, size_t capacity, const wchar_t *folder, const wchar_t *reason, long max_width,
                 const TextWidth *width)
{
    if (capacity == 0) return 0;
    out[0] = 0;
    wchar_t marked[FAILURE_PATH_ROOM];
    marked[0] = 0;
    int fit = put_marked(marked, FAILURE_PATH_ROOM, folder);
    for (const wchar_t *at = marked; *at;) {
        const size_t length = line_length(at, max_width, width);
        fit &= text_append_n(out, capacity, at, length);
        fit &= put_char(out, capacity, L'\n');
        at += length;
    }
    fit &= text_append(out, capacity, reason);
    return fit;
}
