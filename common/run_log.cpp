// The log file: opened once without following a link, appended to only when the
// launcher wrote it, one line per step.
#include "run_log.h"

#include <stdarg.h>
#include <wchar.h>

#include "log_text.h"

enum {
    // A command line of 32,767 characters with every one escaped as \uHHHH, and more.
    LINE_CAPACITY = 6 * 32768 + 256,
    MARKER_LENGTH = sizeof kLogMarker - 1,
    // FILE_INFORMATION and the rest use the system's own numbers.
    REPARSE_ATTRIBUTE = 0x400,  // FILE_ATTRIBUTE_REPARSE_POINT
};

static HANDLE g_log = INVALID_HANDLE_VALUE;
static char *g_line;

static DWORD write_bytes(HANDLE file, const char *bytes, DWORD size)
{
    DWORD written = 0;
    if (!WriteFile(file, bytes, size, &written, NULL)) return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    return written == size ? 0 : ERROR_WRITE_FAULT;
}

// Whether the file starts with the marker; the position is left at its start.
static int starts_with_marker(HANDLE file)
{
    char head[MARKER_LENGTH];
    DWORD got = 0;
    if (!ReadFile(file, head, MARKER_LENGTH, &got, NULL) || got != MARKER_LENGTH) return 0;
    for (DWORD i = 0; i < MARKER_LENGTH; i++)
        if (head[i] != kLogMarker[i]) return 0;
    return 1;
}

static const wchar_t *last_name(const wchar_t *path)
{
    const wchar_t *name = path;
    for (const wchar_t *p = path; *p; p++)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    return name;
}

// Where the system can say which file a handle is (Vista on), its name must be the
// one asked for: a system that follows a link at the name all the same (Wine does)
// then shows the link's target, and it is refused as the link would be.
static DWORD opened_as_named(HANDLE file, const wchar_t *path)
{
    typedef DWORD(WINAPI * FinalPathFn)(HANDLE, LPWSTR, DWORD, DWORD);
    typedef DWORD(WINAPI * LongPathFn)(LPCWSTR, LPWSTR, DWORD);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    FinalPathFn final_path = kernel32 ? (FinalPathFn)(void *)GetProcAddress(kernel32, "GetFinalPathNameByHandleW") : NULL;
    LongPathFn long_path = kernel32 ? (LongPathFn)(void *)GetProcAddress(kernel32, "GetLongPathNameW") : NULL;
    if (!final_path) return 0;
    enum { PATH_CAPACITY = 32768 };
    wchar_t *names = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, 2 * PATH_CAPACITY * sizeof(wchar_t));
    if (!names) return ERROR_NOT_ENOUGH_MEMORY;
    wchar_t *opened = names, *asked = names + PATH_CAPACITY;
    const DWORD n = final_path(file, opened, PATH_CAPACITY, 0);
    DWORD error = n == 0 || n >= PATH_CAPACITY ? ERROR_CANT_ACCESS_FILE : 0;
    // The name asked for in its long form: a short name counts as the same file's.
    const DWORD m = long_path ? long_path(path, asked, PATH_CAPACITY) : 0;
    const wchar_t *want = m && m < PATH_CAPACITY ? last_name(asked) : last_name(path);
    if (!error && _wcsicmp(last_name(opened), want) != 0) error = ERROR_CANT_ACCESS_FILE;
    HeapFree(GetProcessHeap(), 0, names);
    return error;
}

static DWORD prepare(HANDLE file, const wchar_t *path)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
    // A link of any kind at the name: what it leads to is not ours to write.
    if (info.dwFileAttributes & REPARSE_ATTRIBUTE) return ERROR_CANT_ACCESS_FILE;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
    // A second name elsewhere is a file that someone else may have made to be written.
    if (info.nNumberOfLinks > 1) return ERROR_TOO_MANY_LINKS;
    const DWORD error = opened_as_named(file, path);
    if (error) return error;
    if (starts_with_marker(file)) {
        if (SetFilePointer(file, 0, NULL, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError())
            return GetLastError();
        return 0;
    }
    if (SetFilePointer(file, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError())
        return GetLastError();
    if (!SetEndOfFile(file)) return GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    return write_bytes(file, kLogMarker, MARKER_LENGTH);
}

DWORD run_log_open(const wchar_t *path)
{
    run_log_close();
    g_line = (char *)HeapAlloc(GetProcessHeap(), 0, LINE_CAPACITY);
    if (!g_line) return ERROR_NOT_ENOUGH_MEMORY;
    // The link itself is opened, never what it points at; readable by others
    // meanwhile. A missing file is made new: where a link at the name would be
    // followed all the same, CREATE_NEW still makes nothing through it.
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int tries = 0; tries < 2 && file == INVALID_HANDLE_VALUE; tries++) {
        file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
        error = file == INVALID_HANDLE_VALUE ? (GetLastError() ? GetLastError() : ERROR_OPEN_FAILED) : 0;
        if (error != ERROR_FILE_NOT_FOUND) break;
        file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
        error = file == INVALID_HANDLE_VALUE ? (GetLastError() ? GetLastError() : ERROR_OPEN_FAILED) : 0;
        // Made by someone else in between: opened as it is, once more.
        if (error != ERROR_FILE_EXISTS) break;
    }
    if (!error) error = prepare(file, path);
    if (error) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        HeapFree(GetProcessHeap(), 0, g_line);
        g_line = NULL;
        return error;
    }
    g_log = file;
    return 0;
}

static void number(char *out, size_t *used, unsigned long long value, int width)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n < width && n < 24) digits[n++] = '0';
    char text[25];
    for (int i = 0; i < n; i++) text[i] = digits[n - 1 - i];
    text[n] = 0;
    log_ascii_append(out, LINE_CAPACITY - 2, used, text);
}

void run_log(const wchar_t *format, ...)
{
    if (g_log == INVALID_HANDLE_VALUE || !g_line) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    size_t used = 0;
    char *out = g_line;
    const size_t room = LINE_CAPACITY - 2;  // the line's end always fits
    number(out, &used, t.wYear, 4);
    log_ascii_append(out, room, &used, "-");
    number(out, &used, t.wMonth, 2);
    log_ascii_append(out, room, &used, "-");
    number(out, &used, t.wDay, 2);
    log_ascii_append(out, room, &used, " ");
    number(out, &used, t.wHour, 2);
    log_ascii_append(out, room, &used, ":");
    number(out, &used, t.wMinute, 2);
    log_ascii_append(out, room, &used, ":");
    number(out, &used, t.wSecond, 2);
    log_ascii_append(out, room, &used, ".");
    number(out, &used, t.wMilliseconds, 3);
    log_ascii_append(out, room, &used, " ");

    va_list args;
    va_start(args, format);
    wchar_t one[2] = {0, 0};
    for (const wchar_t *f = format; *f; f++) {
        if (f[0] == L'%' && f[1] == L's') {
            const wchar_t *s = va_arg(args, const wchar_t *);
            log_text_append(out, room, &used, s ? s : L"(none)");
            f++;
        } else if (f[0] == L'%' && f[1] == L'u') {
            number(out, &used, va_arg(args, unsigned int), 1);
            f++;
        } else if (f[0] == L'%' && f[1] == L'U') {
            number(out, &used, va_arg(args, unsigned long long), 1);
            f++;
        } else if (f[0] == L'%' && f[1] == L'%') {
            log_ascii_append(out, room, &used, "%");
            f++;
        } else {
            one[0] = *f;
            log_text_append(out, room, &used, one);
        }
    }
    va_end(args);
    out[used++] = '\r';
    out[used++] = '\n';
    write_bytes(g_log, out, (DWORD)used);  // a log that fills its disk does not stop the install
}

void run_log_close(void)
{
    if (g_log != INVALID_HANDLE_VALUE) CloseHandle(g_log);
    g_log = INVALID_HANDLE_VALUE;
    if (g_line) HeapFree(GetProcessHeap(), 0, g_line);
    g_line = NULL;
}
