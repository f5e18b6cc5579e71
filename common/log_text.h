// A log line's text in UTF-8 with control characters escaped, so that no value
// that the launcher logs (a command line, a path) can start a line of its own or
// hide what follows. Portable: the launcher writes with it, the tests check it.
#ifndef LOCKMERE_COMMON_LOG_TEXT_H
#define LOCKMERE_COMMON_LOG_TEXT_H

#include <stddef.h>
#include <wchar.h>

// Appends `text` (UTF-16 on Windows; a wider wchar_t holds whole code points) to
// `out` at `*used`, as UTF-8: C0 controls, DEL, C1 controls, U+2028 and U+2029
// as \xHH or \uHHHH, a lone surrogate as \uHHHH. Stops before a character whose
// bytes do not fit in `capacity`; returns 1 when all of it fit.
int log_text_append(char *out, size_t capacity, size_t *used, const wchar_t *text);

// The same for ASCII text of the launcher's own (no escapes needed).
int log_ascii_append(char *out, size_t capacity, size_t *used, const char *text);

#endif
