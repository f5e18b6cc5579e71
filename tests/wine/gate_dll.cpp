// Loaded into a running launcher by the test driver (inject_library): points the
// launcher's import of ShellExecuteW at a gate that notes each call in the file
// named by LOCKMERE_GATE_LOG and then waits for the event LockmereDetailGate
// before it opens the address, so that a test knows a Detail worker is inside
// the shell call for as long as it likes.
#include <windows.h>
#include <shellapi.h>

#include "iat_hook.h"
#include "test_env.h"

typedef HINSTANCE(WINAPI *ShellExecuteWFn)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
static ShellExecuteWFn g_real;

static HINSTANCE WINAPI gated(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show)
{
    wchar_t log[MAX_PATH];
    if (GetEnvironmentVariableW(kGateLogVar, log, MAX_PATH)) {
        HANDLE f = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD put;
            WriteFile(f, "entered\n", 8, &put, NULL);
            CloseHandle(f);
        }
    }
    HANDLE gate = OpenEventW(SYNCHRONIZE, FALSE, L"LockmereDetailGate");
    if (gate) {
        WaitForSingleObject(gate, 60000);
        CloseHandle(gate);
    }
    return g_real(window, verb, file, params, dir, show);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_real = (ShellExecuteWFn)hook_import("shell32.dll", "ShellExecuteW", (void *)gated);
        return g_real != NULL;
    }
    return TRUE;
}
