// The launcher's command line: the program's name skipped as CreateProcessW reads
// it, the arguments split by CommandLineToArgvW's rules, and the switches read
// into a plain record. Portable: no Win32.
#ifndef LOCKMERE_LAUNCHER_COMMAND_LINE_H
#define LOCKMERE_LAUNCHER_COMMAND_LINE_H

#include <stddef.h>
#include <wchar.h>

enum CommandAction {
    COMMAND_MENU,     // no switch that does something else: the menu, as ever
    COMMAND_INSTALL,  // /install=main or /install=service
    COMMAND_EXTRACT,  // /extract=DIR
    COMMAND_USAGE,    // /? or /help
};

enum CommandUi {
    UI_FULL,     // what a click shows: the progress window and a failure box
    UI_PASSIVE,  // the progress window, no box
    UI_QUIET,    // no visible window
};

enum CommandPayload { PAYLOAD_IS_MAIN, PAYLOAD_IS_SERVICE };

struct CommandLine {
    int action;              // CommandAction
    int payload;             // CommandPayload, with COMMAND_INSTALL
    int ui;                  // CommandUi; a bad line sets it from the switches seen all the same
    int has_arguments;       // anything after the program's name
    const wchar_t *log;      // /log=: the file, in the caller's scratch buffer; NULL without
    const wchar_t *extract;  // /extract=: the folder, in the scratch buffer; NULL without
    // After "--": the rest of the raw line as it stands, the one separating space or
    // tab aside (may be empty); NULL without "--".
    const wchar_t *tail;
};

enum { COMMAND_LINE_BAD = 87 };  // ERROR_INVALID_PARAMETER

// The position of the first argument in `raw` (a whole command line as
// GetCommandLineW gives it): past the program's name, quoted or up to the first
// space or tab, and the blanks after it.
const wchar_t *command_arguments(const wchar_t *raw);

// The next argument from `*at` by CommandLineToArgvW's rules (blanks split outside
// quotes; 2n backslashes and a quote give n backslashes and toggle quoting, 2n+1
// give n and a quote; a quote that follows a closing one inside quotes is
// literal), written into `out` (at most `capacity` characters with the zero).
// `*at` moves past the argument (not past the blanks after it). Returns 1 with an
// argument, 0 at the end of the line or when it does not fit (*at unchanged then).
int next_argument(const wchar_t **at, wchar_t *out, size_t capacity);

// Reads the switches of `raw`. `scratch` holds the arguments' texts that the
// record points at; wcslen(raw) + 1 characters always suffice. Returns 0, or
// COMMAND_LINE_BAD for an unknown switch, a switch twice, /install without
// "main" or "service", /install with /extract, /quiet with /passive, /quiet or
// /passive without /install or /extract, an empty /log= or /extract=, "--"
// without /install, or a scratch buffer too small. /? and /help win over every
// other switch.
int parse_command_line(const wchar_t *raw, wchar_t *scratch, size_t capacity, CommandLine *out);

#endif
