// The failure box's text: the temporary directory's path in lines that fit the
// screen, read left to right, then the system's reason. Needs nothing of Win32:
// the width of a piece of text comes from the caller.
#ifndef LOCKMERE_LAUNCHER_FAILURE_TEXT_H
#define LOCKMERE_LAUNCHER_FAILURE_TEXT_H

#include <stddef.h>
#include <wchar.h>

// How wide, in pixels, the first `length` characters of `text` are drawn.
struct TextWidth {
    long (*measure)(void *context, const wchar_t *text, size_t length);
    void *context;
};

// Room for the path part of any path shorter than MAX_PATH (260): each character
// with the one that closes it or the mark after it, and a line break after each.
enum { FAILURE_PATH_ROOM = 3 * 260 };

// Writes `folder` (may be empty), broken into lines no wider than `max_width`
// (after a backslash where one fits, else within the name, never inside a
// surrogate pair; a line holds one character at least), then `reason` on a line
// of its own. Each directional embedding, override or isolate in the path is
// closed right where it opens, so that nothing in the path reorders the rest of
// it or the box; in a path that holds right-to-left text each backslash is
// followed by a left-to-right mark (U+200E), so that its names read in the order
// they are stored. Lines are measured as written, marks included. Returns 1 when all of it fit into `out` (`capacity` characters),
// else 0 with `out` cut and terminated.
int failure_text(wchar_t *out, size_t capacity, const wchar_t *folder, const wchar_t *reason, long max_width,
                 const TextWidth *width);

#endif
