// The launcher runs elevated and is usually started from a download folder, where
// a library named like a system one may lie in wait. Its import table names only
// KnownDLLs, which always come from the system folder; what the system and the
// libraries load later by name is kept to the system folder here.
#include "dll_search.h"

#include <windows.h>

void restrict_dll_search(void)
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryWFn)(LPCWSTR);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (!kernel32) return;

    // Windows 8 on, and 7 and Vista with KB2533623: later loads by name search the
    // system folder alone, not the exe's folder (a planted copy in Downloads).
    SetDefaultDllDirectoriesFn set_default =
        (SetDefaultDllDirectoriesFn)(void *)GetProcAddress(kernel32, "SetDefaultDllDirectories");
    if (set_default) set_default(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);

    // XP SP1 on, and wherever the call above is missing: the working directory, a
    // folder the starter chose, leaves the search.
    SetDllDirectoryWFn set_dll_directory = (SetDllDirectoryWFn)(void *)GetProcAddress(kernel32, "SetDllDirectoryW");
    if (set_dll_directory) set_dll_directory(L"");

    // Windows 2000 has neither call and searches as it always did; the libraries the
    // launcher loads itself (uxtheme, shell32, ole32) it loads by full path
    // (load_system_library).
}
