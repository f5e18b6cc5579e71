// Splitting and reading the launcher's command line, with no Win32.
#include "command_line.h"

static int is_blank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

const wchar_t *command_arguments(const wchar_t *raw)
{
    const wchar_t *at = raw;
    if (*at == L'"') {
        // Quoted: up to the next quote, whatever comes between.
        at++;
        while (*at && *at != L'"') at++;
        if (*at) at++;
    } else {
        while (*at && !is_blank(*at)) at++;
    }
    while (is_blank(*at)) at++;
    return at;
}

int next_argument(const wchar_t **at, wchar_t *out, size_t capacity)
{
    const wchar_t *s = *at;
    while (is_blank(*s)) s++;
    if (!*s || capacity == 0) return 0;
    size_t n = 0;
    // `quotes` as CommandLineToArgvW counts them: odd inside quotes; a third
    // quote in a row gives a literal one.
    int quotes = 0;
    while (*s && !(is_blank(*s) && quotes == 0)) {
        if (*s == L'\\') {
            size_t backslashes = 0;
            while (s[backslashes] == L'\\') backslashes++;
            const size_t literal = s[backslashes] == L'"' ? backslashes / 2 : backslashes;
            for (size_t k = 0; k < literal; k++) {
                if (n + 1 >= capacity) return 0;
                out[n++] = L'\\';
            }
            s += backslashes;
            if (*s == L'"' && backslashes % 2) {
                if (n + 1 >= capacity) return 0;
                out[n++] = L'"';
                s++;
            }
            continue;
        }
        if (*s == L'"') {
            quotes++;
            s++;
            while (*s == L'"') {
                if (++quotes == 3) {
                    if (n + 1 >= capacity) return 0;
                    out[n++] = L'"';
                    quotes = 0;
                }
                s++;
            }
            if (quotes == 2) quotes = 0;
            continue;
        }
        if (n + 1 >= capacity) return 0;
        out[n++] = *s++;
    }
    out[n] = 0;
    *at = s;
    return 1;
}

static wchar_t lower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? (wchar_t)(c - L'A' + L'a') : c;
}

// `arg` past its / or - is `name` (lower case), whole or followed by '='; returns
// the value after '=' (an empty text for a bare name), or NULL.
static const wchar_t *switch_value(const wchar_t *arg, const wchar_t *name, int *has_value)
{
    if (arg[0] != L'/' && arg[0] != L'-') return 0;
    const wchar_t *a = arg + 1;
    for (; *name; name++, a++)
        if (lower(*a) != *name) return 0;
    if (*a == 0) {
        *has_value = 0;
        return a;
    }
    if (*a != L'=') return 0;
    *has_value = 1;
    return a + 1;
}

static int same_lower(const wchar_t *a, const wchar_t *lower_b)
{
    for (; *a && *lower_b; a++, lower_b++)
        if (lower(*a) != *lower_b) return 0;
    return *a == *lower_b;
}

int parse_command_line(const wchar_t *raw, wchar_t *scratch, size_t capacity, CommandLine *out)
{
    out->action = COMMAND_MENU;
    out->payload = PAYLOAD_IS_MAIN;
    out->ui = UI_FULL;
    out->log = 0;
    out->extract = 0;
    out->tail = 0;
    const wchar_t *at = command_arguments(raw);
    out->has_arguments = *at != 0;

    int bad = 0, help = 0, install = 0, quiet = 0, passive = 0;
    size_t used = 0;
    for (;;) {
        if (used >= capacity) return COMMAND_LINE_BAD;
        wchar_t *arg = scratch + used;
        const wchar_t *before = at;
        if (!next_argument(&at, arg, capacity - used)) {
            while (is_blank(*before)) before++;
            if (*before) return COMMAND_LINE_BAD;  // did not fit
            break;
        }
        size_t length = 0;
        while (arg[length]) length++;
        used += length + 1;

        if (arg[0] == L'-' && arg[1] == L'-' && arg[2] == 0) {
            if (is_blank(*at)) at++;
            out->tail = at;
            break;
        }
        int has_value = 0;
        const wchar_t *value;
        if (same_lower(arg, L"/?") || same_lower(arg, L"-?") || same_lower(arg, L"/help") ||
            same_lower(arg, L"-help")) {
            help = 1;
        } else if ((value = switch_value(arg, L"install", &has_value)) != 0) {
            if (install++) bad = 1;
            if (has_value && same_lower(value, L"main")) out->payload = PAYLOAD_IS_MAIN;
            else if (has_value && same_lower(value, L"service")) out->payload = PAYLOAD_IS_SERVICE;
            else bad = 1;
        } else if ((value = switch_value(arg, L"quiet", &has_value)) != 0) {
            if (has_value || quiet++) bad = 1;
        } else if ((value = switch_value(arg, L"passive", &has_value)) != 0) {
            if (has_value || passive++) bad = 1;
        } else if ((value = switch_value(arg, L"log", &has_value)) != 0) {
            if (out->log || !has_value || !*value) bad = 1;
            else out->log = value;
        } else if ((value = switch_value(arg, L"extract", &has_value)) != 0) {
            if (out->extract || !has_value || !*value) bad = 1;
            else out->extract = value;
        } else {
            bad = 1;
        }
    }
    out->ui = quiet ? UI_QUIET : passive ? UI_PASSIVE : UI_FULL;
    if (help) {
        out->action = COMMAND_USAGE;
        return 0;
    }
    if (install && out->extract) bad = 1;
    if (quiet && passive) bad = 1;
    if ((quiet || passive) && !install && !out->extract) bad = 1;
    if (out->tail && !install) bad = 1;
    if (bad) return COMMAND_LINE_BAD;
    out->action = install ? COMMAND_INSTALL : out->extract ? COMMAND_EXTRACT : COMMAND_MENU;
    return 0;
}
