// startup_bench.exe EXE...: under Wine, for each program, the time from
// CreateProcessW until its first visible top-level window, the median of 7 runs;
// each run is then ended with IDCANCEL.
#include <windows.h>

#include <stdio.h>

#include <algorithm>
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

int main(int argc, char **argv)
{
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    printf("%-40s %18s\n", "program (under Wine)", "start to window ms");
    for (int i = 1; i < argc; i++) {
        std::wstring exe;
        if (argv[i][0] == '/') exe = L"Z:";
        for (const char *c = argv[i]; *c; c++) exe.push_back(*c == '/' ? L'\\' : (wchar_t)*c);
        std::vector<double> times;
        for (int r = 0; r < 7; r++) {
            STARTUPINFOW si = {};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi = {};
            std::wstring cmd = L"\"" + exe + L"\"";
            LARGE_INTEGER t0, t1;
            QueryPerformanceCounter(&t0);
            if (!CreateProcessW(exe.c_str(), &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) break;
            Find f = {pi.dwProcessId, NULL};
            for (int k = 0; k < 20000 && !f.found; k++) {
                EnumWindows(find, (LPARAM)&f);
                if (!f.found) Sleep(1);
            }
            QueryPerformanceCounter(&t1);
            if (f.found) times.push_back(1000.0 * (double)(t1.QuadPart - t0.QuadPart) / (double)freq.QuadPart);
            PostMessageW(f.found, WM_COMMAND, IDCANCEL, 0);
            if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        std::sort(times.begin(), times.end());
        const char *name = strrchr(argv[i], '/');
        printf("%-40s %18.1f\n", name ? name + 1 : argv[i], times.empty() ? -1.0 : times[times.size() / 2]);
    }
    return 0;
}
