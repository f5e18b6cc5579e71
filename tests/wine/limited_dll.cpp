// Loaded into a running launcher by the test driver (inject_library): the launcher
// then runs as a limited user's does, its install jobs in the user's temporary
// directory.
#include <windows.h>

#include "limited_user.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) return as_limited_user(true);
    return TRUE;
}
