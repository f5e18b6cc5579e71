#include "win32_errors.h"

DWORD last_error_or(DWORD fallback)
{
    const DWORD error = GetLastError();
    return error ? error : fallback;
}
