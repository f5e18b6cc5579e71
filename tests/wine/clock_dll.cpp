// Loaded into a running launcher by the test driver (inject_library): the
// launcher's GetTickCount, the clock of its tries on what stays after an install,
// reads the system's clock plus the time that pass_a_minute (run there by
// call_library) puts forward, so that a test sees the minute of tries end at once.
#include <windows.h>

#include "iat_hook.h"

typedef DWORD(WINAPI *GetTickCountFn)(void);
static GetTickCountFn g_real;
static volatile LONG g_ahead_ms;

// A little over the minute of tries.
enum { A_MINUTE_AND_MORE_MS = 61000 };

static DWORD WINAPI ticks(void)
{
    return g_real() + (DWORD)g_ahead_ms;
}

extern "C" __declspec(dllexport) DWORD WINAPI pass_a_minute(void *)
{
    InterlockedExchangeAdd(&g_ahead_ms, A_MINUTE_AND_MORE_MS);
    return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_real = (GetTickCountFn)hook_import("kernel32.dll", "GetTickCount", (void *)ticks);
        return g_real != NULL;
    }
    return TRUE;
}
