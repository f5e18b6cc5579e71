// Loaded into a running launcher by the test driver (inject_library): the
// launcher's GetProcAddress hands out, for ShellExecuteW, a gate that notes each
// call in the file named by LOCKMERE_GATE_LOG ("entered") and then waits for the
// event kDetailGateEvent before it opens the address, so that a test knows a
// Detail worker is inside the shell call for as long as it likes; and for
// CoInitializeEx and CoUninitialize, wrappers that note each call there too
// ("CoInitializeEx <flags> <result>", "CoUninitialize"). Each thread that the
// launcher starts through its _beginthreadex is noted there too ("started"), before
// the call returns: a test that has its click answered knows whether it started one.
#include <windows.h>

#include "iat_hook.h"
#include "test_env.h"

typedef HINSTANCE(WINAPI *ShellExecuteWFn)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
typedef FARPROC(WINAPI *GetProcAddressFn)(HMODULE, LPCSTR);
static ShellExecuteWFn g_real;
static GetProcAddressFn g_real_get_proc;

typedef HRESULT(WINAPI *CoInitializeExFn)(void *, DWORD);
typedef void(WINAPI *CoUninitializeFn)(void);
static CoInitializeExFn g_real_co_initialize;
static CoUninitializeFn g_real_co_uninitialize;

typedef uintptr_t(__cdecl *BeginThreadExFn)(void *, unsigned, unsigned(__stdcall *)(void *), void *, unsigned,
                                            unsigned *);
static BeginThreadExFn g_real_begin_thread;

// Under Wine an append through a handle of its own is not one step: two threads
// that append at once write at the same end, and one line is lost or cut. The
// workers and the launcher's thread note in turn.
static CRITICAL_SECTION g_noting;

static void note(const char *line)
{
    wchar_t log[MAX_PATH];
    EnterCriticalSection(&g_noting);
    if (GetEnvironmentVariableW(kGateLogVar, log, MAX_PATH)) {
        HANDLE f = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD put;
            WriteFile(f, line, (DWORD)lstrlenA(line), &put, NULL);
            CloseHandle(f);
        }
    }
    LeaveCriticalSection(&g_noting);
}

static HRESULT WINAPI co_initialize(void *reserved, DWORD flags)
{
    const HRESULT result = g_real_co_initialize(reserved, flags);
    char line[64];
    wsprintfA(line, "CoInitializeEx %lu %ld\n", flags, (long)result);
    note(line);
    return result;
}

static void WINAPI co_uninitialize(void)
{
    g_real_co_uninitialize();
    note("CoUninitialize\n");
}

static uintptr_t __cdecl begin_thread(void *security, unsigned stack, unsigned(__stdcall *start)(void *), void *arg,
                                     unsigned flags, unsigned *id)
{
    const uintptr_t thread = g_real_begin_thread(security, stack, start, arg, flags, id);
    if (thread) note("started\n");
    return thread;
}

static HINSTANCE WINAPI gated(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show)
{
    note("entered\n");
    HANDLE gate = OpenEventW(SYNCHRONIZE, FALSE, kDetailGateEvent);
    if (gate) {
        WaitForSingleObject(gate, 60000);
        CloseHandle(gate);
    }
    return g_real(window, verb, file, params, dir, show);
}

static FARPROC WINAPI get_proc(HMODULE module, LPCSTR name)
{
    FARPROC found = g_real_get_proc(module, name);
    if (!found || !HIWORD(name)) return found;
    if (lstrcmpA(name, "ShellExecuteW") == 0) {
        g_real = (ShellExecuteWFn)(void *)found;
        return (FARPROC)(void *)gated;
    }
    if (lstrcmpA(name, "CoInitializeEx") == 0) {
        g_real_co_initialize = (CoInitializeExFn)(void *)found;
        return (FARPROC)(void *)co_initialize;
    }
    if (lstrcmpA(name, "CoUninitialize") == 0) {
        g_real_co_uninitialize = (CoUninitializeFn)(void *)found;
        return (FARPROC)(void *)co_uninitialize;
    }
    return found;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&g_noting);
        g_real_get_proc = (GetProcAddressFn)hook_import("kernel32.dll", "GetProcAddress", (void *)get_proc);
        g_real_begin_thread = (BeginThreadExFn)hook_import("msvcrt.dll", "_beginthreadex", (void *)begin_thread);
        return g_real_get_proc != NULL && g_real_begin_thread != NULL;
    }
    return TRUE;
}
