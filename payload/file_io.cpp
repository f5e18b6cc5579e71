#include "file_io.h"

#include <string.h>

DWORD write_all(HANDLE file, const void *bytes, DWORD size)
{
    const BYTE *at = (const BYTE *)bytes;
    while (size > 0) {
        const DWORD chunk = size < MAX_IO_CHUNK ? size : (DWORD)MAX_IO_CHUNK;
        DWORD put = 0;
        if (!WriteFile(file, at, chunk, &put, NULL)) return last_error_or(ERROR_WRITE_FAULT);
        if (put == 0) return ERROR_DISK_FULL;
        at += put;
        size -= put;
    }
    return 0;
}

DWORD rewind_file(HANDLE file)
{
    SetLastError(0);
    if (SetFilePointer(file, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError() != 0)
        return GetLastError();
    return 0;
}

DWORD copy_contents(HANDLE from, HANDLE to)
{
    DWORD error = rewind_file(from);
    if (!error) error = rewind_file(to);
    BYTE buffer[IO_CHUNK];
    while (!error) {
        DWORD got = 0;
        if (!ReadFile(from, buffer, sizeof buffer, &got, NULL)) return last_error_or(ERROR_READ_FAULT);
        if (got == 0) break;
        error = write_all(to, buffer, got);
    }
    // The new content may be shorter than the old.
    if (!error && !SetEndOfFile(to)) error = last_error_or(ERROR_WRITE_FAULT);
    return error;
}

DWORD compare_contents(HANDLE a, HANDLE b)
{
    DWORD error = rewind_file(a);
    if (!error) error = rewind_file(b);
    BYTE left[IO_CHUNK], right[IO_CHUNK];
    while (!error) {
        DWORD got_a = 0, got_b = 0;
        if (!ReadFile(a, left, sizeof left, &got_a, NULL)) return last_error_or(ERROR_READ_FAULT);
        if (!ReadFile(b, right, sizeof right, &got_b, NULL)) return last_error_or(ERROR_READ_FAULT);
        if (got_a != got_b || memcmp(left, right, got_a) != 0) return ERROR_FILE_INVALID;
        if (got_a == 0) break;
    }
    return error;
}
