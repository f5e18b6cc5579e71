// The log that /log=FILE asks for: one UTF-8 line per step, with the local time,
// in a file opened once at the start and held until the exit.
#ifndef LOCKMERE_COMMON_RUN_LOG_H
#define LOCKMERE_COMMON_RUN_LOG_H

#include <windows.h>

// The first line of every log the launcher writes; only a file that starts with
// it is appended to.
static const char kLogMarker[] = "Lockmere setup launcher log (LocmerSSgi_Setup.exe)\r\n";

// Opens `path` for the log without following a link at its name: a reparse point,
// or a file whose own name is not the one asked for (ERROR_CANT_ACCESS_FILE), and a
// file with more than one name (ERROR_TOO_MANY_LINKS) are refused and left as they are. A file that starts
// with kLogMarker is appended to; any other is made new. Returns 0 or the error.
DWORD run_log_open(const wchar_t *path);

// One line: `format` with %s (a wide string), %u (an unsigned int or DWORD), %U
// (a 64-bit unsigned value) and %%. A no-op when no log is open.
void run_log(const wchar_t *format, ...);

// Closes the log; later lines go nowhere.
void run_log_close(void);

#endif
