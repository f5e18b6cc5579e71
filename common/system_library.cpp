// Loading a library at run time by the system folder's full path, never by the
// search order, which may reach the folder the launcher was started from.
#include "system_library.h"

#include "bounded_text.h"

HMODULE load_system_library(const wchar_t *file)
{
    wchar_t path[MAX_PATH];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return NULL;
    if (!text_append(path, MAX_PATH, L"\\") || !text_append(path, MAX_PATH, file)) return NULL;
    return LoadLibraryW(path);
}
