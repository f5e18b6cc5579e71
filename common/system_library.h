// Libraries loaded at run time come from the system folder by full path: the
// launcher runs elevated from a download folder, where a copy may lie in wait.
#ifndef LOCKMERE_COMMON_SYSTEM_LIBRARY_H
#define LOCKMERE_COMMON_SYSTEM_LIBRARY_H

#include <windows.h>

// LoadLibraryW of the system folder's `file` (for example L"uxtheme.dll"); NULL
// when the path does not fit or the library cannot be loaded.
HMODULE load_system_library(const wchar_t *file);

#endif
