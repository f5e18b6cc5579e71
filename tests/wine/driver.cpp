#include "driver.h"

std::wstring windows_path(const char *path)
{
    std::wstring out;
    if (path[0] == '/') out = L"Z:";
    for (const char *p = path; *p; p++) out.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
    return out;
}

bool Launcher::start(const std::wstring &exe, const wchar_t *cwd)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::wstring command = L"\"" + exe + L"\"";
    return CreateProcessW(exe.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, cwd, &si, &process) != 0;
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
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
}

std::wstring window_text(HWND window)
{
    wchar_t buf[1024] = {0};
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, NULL);
    return buf;
}

bool inject_library(HANDLE process, const std::wstring &dll)
{
    // kernel32 lies at the same address in every process of the session.
    LPTHREAD_START_ROUTINE load =
        (LPTHREAD_START_ROUTINE)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW");
    const SIZE_T size = (dll.size() + 1) * sizeof(wchar_t);
    void *remote = VirtualAllocEx(process, NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote) return false;
    bool ran = false;
    if (WriteProcessMemory(process, remote, dll.c_str(), size, NULL)) {
        HANDLE thread = CreateRemoteThread(process, NULL, 0, load, remote, 0, NULL);
        if (thread) {
            ran = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
            CloseHandle(thread);
        }
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return ran;
}
