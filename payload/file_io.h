// Whole-file work through handles that the install job holds: nothing here opens
// a file by name, so nothing can be swapped in between two steps.
#ifndef LOCKMERE_PAYLOAD_FILE_IO_H
#define LOCKMERE_PAYLOAD_FILE_IO_H

#include <windows.h>

// ReadFile and WriteFile move at most this much per call.
enum { MAX_IO_CHUNK = 4 << 20 };

// GetLastError, or `fallback` for a failed call that set no error.
DWORD last_error_or(DWORD fallback);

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
