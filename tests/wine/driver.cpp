#include "driver.h"

#include <gtest/gtest.h>

#include <stdio.h>

std::wstring windows_path(const char *path)
{
    std::wstring out;
    if (path[0] == '/') out = L"Z:";
    for (const char *p = path; *p; p++) out.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
    return out;
}

bool Launcher::start_through(const std::wstring &parent, const std::wstring &exe, const std::wstring &args)
{
    return start(parent, NULL, L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args));
}

bool Launcher::start(const std::wstring &exe, const wchar_t *cwd, const std::wstring &args)
{
    // In a job of its own, which its installers and their children join: whatever
    // of it outlives the test ends with it.
    job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        ADD_FAILURE() << "no job object for the launcher: error " << GetLastError();
        return false;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::wstring command = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    if (!CreateProcessW(exe.c_str(), &command[0], NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, cwd, &si, &process))
        return false;
    if (!AssignProcessToJobObject(job, process.hProcess)) ADD_FAILURE() << "error " << GetLastError();
    ResumeThread(process.hThread);
    return true;
}

struct FindWindowOf {
    DWORD pid;
    const wchar_t *cls;
    HWND except, found;
};

static BOOL CALLBACK find_window_proc(HWND window, LPARAM param)
{
    FindWindowOf *f = reinterpret_cast<FindWindowOf *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t cls[64] = {0};
    GetClassNameW(window, cls, 64);
    if (pid == f->pid && window != f->except && IsWindowVisible(window) && lstrcmpW(cls, f->cls) == 0) {
        f->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND find_window_of(DWORD pid, const wchar_t *cls, HWND except)
{
    FindWindowOf f = {pid, cls, except, NULL};
    EnumWindows(find_window_proc, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

HWND find_dialog_of(DWORD pid)
{
    return find_window_of(pid, L"#32770", NULL);
}

HWND Launcher::wait_menu(DWORD ms) const
{
    HWND menu = NULL;
    wait_until([&] { return (menu = find_dialog_of(process.dwProcessId)) != NULL; }, ms);
    return menu;
}

DWORD Launcher::wait_exit(DWORD ms) const
{
    if (WaitForSingleObject(process.hProcess, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
}

void Launcher::kill()
{
    if (process.hProcess && WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
}

Launcher::~Launcher()
{
    kill();
    if (job) {
        // Its installers and their children too, before the next test starts.
        TerminateJobObject(job, 99);
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
        wait_until([&] {
            return !QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, NULL) ||
                   info.ActiveProcesses == 0;
        }, 5000);
        CloseHandle(job);
    }
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
}

std::wstring window_text(HWND window)
{
    wchar_t buf[1024] = {0};
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, NULL);
    return buf;
}

struct RemoteCall {
    HANDLE process;
    LPTHREAD_START_ROUTINE start;
    void *param;
    DWORD result;
    bool ran;
};

// Runs start(param) in a thread of `process` and waits for it. Wine creates the
// thread only once the target answers the server, so even the creation waits in
// a helper thread of ours: a launcher that never answers fails the test, after
// 20 s, instead of hanging it.
static DWORD WINAPI call_in_process(void *p)
{
    RemoteCall *c = static_cast<RemoteCall *>(p);
    HANDLE thread = CreateRemoteThread(c->process, NULL, 0, c->start, c->param, 0, NULL);
    if (!thread) return 0;
    c->ran = WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &c->result);
    CloseHandle(thread);
    return 0;
}

static bool remote_call(HANDLE process, LPTHREAD_START_ROUTINE start, void *param, DWORD *result)
{
    RemoteCall *c = new RemoteCall{process, start, param, 0, false};
    HANDLE helper = CreateThread(NULL, 0, call_in_process, c, 0, NULL);
    const bool done = helper && WaitForSingleObject(helper, 25000) == WAIT_OBJECT_0;
    if (helper) CloseHandle(helper);
    if (!done) {
        ADD_FAILURE() << "the launcher did not run a thread of the test's within 25 s";
        return false;  // the helper may still finish: `c` stays with it
    }
    const bool ran = c->ran;
    if (result) *result = c->result;
    delete c;
    return ran;
}

// LoadLibraryW of `dll` in `process`: true once it ran there, with the module
// handle it returned there (the thread's exit code) in *module.
static bool load_in_process(HANDLE process, const std::wstring &dll, HMODULE *module)
{
    // kernel32 lies at the same address in every process of the session.
    LPTHREAD_START_ROUTINE load =
        (LPTHREAD_START_ROUTINE)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW");
    const SIZE_T size = (dll.size() + 1) * sizeof(wchar_t);
    void *remote = VirtualAllocEx(process, NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote) return false;
    DWORD handle = 0;
    const bool ran = WriteProcessMemory(process, remote, dll.c_str(), size, NULL) &&
                     remote_call(process, load, remote, &handle);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    *module = (HMODULE)(ULONG_PTR)handle;
    return ran;
}

bool inject_library(HANDLE process, const std::wstring &dll)
{
    HMODULE module;
    return load_in_process(process, dll, &module);
}

bool call_library(HANDLE process, const std::wstring &dll, const char *function)
{
    HMODULE remote = NULL;
    load_in_process(process, dll, &remote);
    HMODULE local = LoadLibraryExW(dll.c_str(), NULL, DONT_RESOLVE_DLL_REFERENCES);
    const FARPROC entry = local ? GetProcAddress(local, function) : NULL;
    const ULONG_PTR offset = entry ? (ULONG_PTR)entry - (ULONG_PTR)local : 0;
    if (local) FreeLibrary(local);
    if (!remote || !offset) {
        ADD_FAILURE() << "no " << function << " in the library loaded into the launcher";
        return false;
    }
    return remote_call(process, (LPTHREAD_START_ROUTINE)((ULONG_PTR)remote + offset), NULL, NULL);
}

bool broken_on_wine(bool wine_differs, const char *what_windows_does)
{
    if (wine_differs) printf("  platform note: Wine differs here; on Windows %s\n", what_windows_does);
    return wine_differs;
}
