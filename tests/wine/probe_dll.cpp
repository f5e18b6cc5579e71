// Loaded into a running launcher by the test driver (inject_library): appends the
// launcher's own counters to the file named by LOCKMERE_PROBE_LOG and refuses to
// stay. Wine 8 answers GetProcessHandleCount and PrivateUsage with 0 even from
// inside, so both are counted here directly: the handles that the process has
// open, and its committed private memory.
#include <windows.h>

#include <stdio.h>

#include "test_env.h"

static unsigned long open_handles(void)
{
    unsigned long n = 0;
    DWORD flags;
    for (ULONG_PTR h = 4; h < (1u << 16); h += 4)
        if (GetHandleInformation((HANDLE)h, &flags)) n++;
    return n;
}

static unsigned long private_bytes(void)
{
    unsigned long total = 0;
    MEMORY_BASIC_INFORMATION info;
    for (BYTE *at = NULL; VirtualQuery(at, &info, sizeof info) == sizeof info; at += info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += (unsigned long)info.RegionSize;
        if ((ULONG_PTR)at + info.RegionSize < (ULONG_PTR)at) break;
    }
    return total;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char line[256];
    const int n = snprintf(line, sizeof line, "handles=%lu private=%lu gdi=%lu user=%lu\n", open_handles(),
                           private_bytes(), GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS),
                           GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
    wchar_t log[MAX_PATH];
    if (n > 0 && GetEnvironmentVariableW(kProbeLogVar, log, MAX_PATH)) {
        HANDLE f = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD put;
            WriteFile(f, line, (DWORD)n, &put, NULL);
            CloseHandle(f);
        }
    }
    return FALSE;
}
