// Loaded into a running launcher by the test driver (call_library), which then runs
// its probe_launcher there, outside the loader lock: appends to the file named by
// LOCKMERE_PROBE_LOG one line of the launcher's own counters and the icons of its
// windows, read from inside it. Wine 8 answers GetProcessHandleCount and
// PrivateUsage with 0 even from inside, so both are counted here directly: the
// handles that the process has open, and its committed private memory; and
// WM_GETICON sent from another process answers 0, but not from one of its threads.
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

struct Windows {
    HWND menu, progress;
};

static BOOL CALLBACK find_own(HWND window, LPARAM found)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId()) return TRUE;
    Windows *w = (Windows *)found;
    wchar_t cls[64];
    GetClassNameW(window, cls, 64);
    if (GetPropW(window, kMenuMark)) w->menu = window;
    if (!lstrcmpW(cls, kProgressClass)) w->progress = window;
    return TRUE;
}

static ULONG_PTR icon_of(HWND window, WPARAM which)
{
    DWORD_PTR icon = 0;
    if (window) SendMessageTimeoutW(window, WM_GETICON, which, 0, SMTO_NORMAL, 5000, &icon);
    return icon;
}

extern "C" __declspec(dllexport) DWORD WINAPI probe_launcher(void *)
{
    Windows w = {NULL, NULL};
    EnumWindows(find_own, (LPARAM)&w);
    char line[384];
    const int n = snprintf(line, sizeof line,
                           "handles=%lu private=%lu gdi=%lu user=%lu menu_icon=%lx menu_small_icon=%lx "
                           "progress_icon=%lx progress_small_icon=%lx\n",
                           open_handles(), private_bytes(), GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS),
                           GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS),
                           (unsigned long)icon_of(w.menu, ICON_BIG), (unsigned long)icon_of(w.menu, ICON_SMALL),
                           (unsigned long)icon_of(w.progress, ICON_BIG),
                           (unsigned long)icon_of(w.progress, ICON_SMALL));
    wchar_t log[MAX_PATH];
    if (n > 0 && GetEnvironmentVariableW(kProbeLogVar, log, MAX_PATH)) {
        HANDLE f = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD put;
            WriteFile(f, line, (DWORD)n, &put, NULL);
            CloseHandle(f);
        }
    }
    return 0;
}
