// Whole-file work through handles that the install job holds: nothing here opens
// a file by name, so nothing can be swapped in between two steps.
#ifndef LOCKMERE_PAYLOAD_FILE_IO_H
#define LOCKMERE_PAYLOAD_FILE_IO_H

#include <windows.h>

#include "win32_errors.h"

enum {
    // ReadFile and WriteFile move at most this much per call.
    MAX_IO_CHUNK = 4 << 20,
    // The buffer of the loops that read a whole file.
    IO_CHUNK = 1 << 16,
};

// Each of these returns 0 on success, else the Win32 error that stopped it.

// Writes all `size` bytes at the file position.
DWORD write_all(HANDLE file, const void *bytes, DWORD size);

// Moves the file position to the start.
DWORD rewind_file(HANDLE file);

// Replaces the whole content of `to` by the content of `from`, both read and
// written from their start.
DWORD copy_contents(HANDLE from, HANDLE to);

// 0 when both files hold the same bytes, read from their start;
// ERROR_FILE_INVALID when they differ.
DWORD compare_contents(HANDLE a, HANDLE b);

#endif
