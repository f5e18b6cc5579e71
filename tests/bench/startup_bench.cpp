// startup_bench.exe ROUNDS EXE FLOOR-EXE: under Wine, the time from CreateProcessW
// until each program's first visible top-level window, each run then ended with
// IDCANCEL; the two taken in turns, the order rotated from round to round. One
// line per round: the two times in ms.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

struct Find {
    DWORD pid;
    HWND found;
};

static BOOL CALLBACK find(HWND w, LPARAM p)
{
    Find *f = (Find *)p;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == f->pid && IsWindowVisible(w)) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

static std::wstring windows_path(const char *unix_path)
{
    std::wstring exe;
    if (unix_path[0] == '/') exe = L"Z:";
    for (const char *c = unix_path; *c; c++) exe.push_back(*c == '/' ? L'\\' : (wchar_t)*c);
    return exe;
}

// Milliseconds until the window shows, or -1.
static double start_once(const std::wstring &exe)
{
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::wstring cmd = L"\"" + exe + L"\"";
    QueryPerformanceCounter(&t0);
    if (!CreateProcessW(exe.c_str(), &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return -1;
    Find f = {pi.dwProcessId, NULL};
    for (int k = 0; k < 20000 && !f.found; k++) {
        EnumWindows(find, (LPARAM)&f);
        if (!f.found) Sleep(1);
    }
    QueryPerformanceCounter(&t1);
    PostMessageW(f.found, WM_COMMAND, IDCANCEL, 0);
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return f.found ? 1000.0 * (double)(t1.QuadPart - t0.QuadPart) / (double)freq.QuadPart : -1;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: startup_bench ROUNDS EXE FLOOR-EXE\n");
        return 2;
    }
    const int rounds = atoi(argv[1]);
    const std::wstring exes[2] = {windows_path(argv[2]), windows_path(argv[3])};
    for (int r = 0; r < rounds; r++) {
        double ms[2];
        for (int k = 0; k < 2; k++) {
            const int i = (r + k) % 2;
            ms[i] = start_once(exes[i]);
        }
        printf("%.2f %.2f\n", ms[0], ms[1]);
        fflush(stdout);
    }
    return 0;
}
