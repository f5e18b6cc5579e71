// Loaded into a running launcher by the test driver (inject_library): every
// ReadFile of the launcher waits 5 ms first, so that unpacking a test payload takes
// seconds, as it does on the old machines the launcher is made for.
#include <windows.h>

#include "iat_hook.h"

typedef BOOL(WINAPI *ReadFileFn)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
static ReadFileFn g_real;

static BOOL WINAPI slow_read(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped)
{
    Sleep(5);
    return g_real(file, buffer, size, got, overlapped);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_real = (ReadFileFn)hook_import("kernel32.dll", "ReadFile", (void *)slow_read);
        return g_real != NULL;
    }
    return TRUE;
}
