// The error a Win32 call left behind.
#ifndef LOCKMERE_COMMON_WIN32_ERRORS_H
#define LOCKMERE_COMMON_WIN32_ERRORS_H

#include <windows.h>

// GetLastError, or `fallback` for a failed call that set no error.
DWORD last_error_or(DWORD fallback);

#endif
