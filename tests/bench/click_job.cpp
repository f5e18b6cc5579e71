// click_job.exe [--probe DLL --log FILE --label NAME] [--broadcast] EXE: under
// Wine, the install job as a user waits for it. Starts EXE (a launcher whose main
// payload is a bench installer, or the floor job_floor_*.exe), waits for its menu
// and for it to go idle, clicks the main install button (BM_CLICK posted to it)
// and prints the ms from the click until the installer's first instruction (its
// stamp, on the same clock), -1 on a failure. Then waits for the menu to be back
// and ends the program with IDCANCEL. rounds.exe runs it in turns, each in a
// process of its own.
//
// With --probe, DLL (phase_probe.dll) is loaded into the program before the click;
// it prints the decode phase's ms instead, and appends to FILE one line: NAME, the
// job's ms (job=), the click's moment (t_click=) and the probe's line.
// With --broadcast, another thread sends WM_SETTINGCHANGE to every top-level window
// (a plain SendMessageW, which waits for the launcher's hidden menu too) one after
// another from the click until the installer runs; it prints the longest one's ms,
// or with --probe adds it to the line as broadcast=.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench_stamp.h"
#include "phase_log.h"
#include "resource_ids.h"

namespace {

struct Find {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK find_dialog(HWND w, LPARAM param)
{
    Find *f = (Find *)param;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t cls[16] = {0};
    GetClassNameW(w, cls, 16);
    if (pid == f->pid && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(w)) {
        f->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND wait_menu(DWORD pid, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Find f = {pid, NULL};
        EnumWindows(find_dialog, (LPARAM)&f);
        if (f.found || GetTickCount() - start > ms) return f.found;
        Sleep(10);
    }
}

struct Broadcasts {
    HANDLE done;
    double longest;
    int sent;
};

DWORD WINAPI broadcast(void *param)
{
    Broadcasts *b = (Broadcasts *)param;
    while (WaitForSingleObject(b->done, 2) == WAIT_TIMEOUT) {
        const double t = now_ms();
        SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)L"Environment");
        const double took = now_ms() - t;
        if (took > b->longest) b->longest = took;
        b->sent++;
    }
    return 0;
}

// LoadLibraryW of `dll` in `process`, through a thread of its own; true once it returned a module.
bool load_into(HANDLE process, const std::wstring &dll)
{
    LPTHREAD_START_ROUTINE load =
        (LPTHREAD_START_ROUTINE)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW");
    const SIZE_T size = (dll.size() + 1) * sizeof(wchar_t);
    void *remote = VirtualAllocEx(process, NULL, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote) return false;
    DWORD module = 0;
    HANDLE thread = WriteProcessMemory(process, remote, dll.c_str(), size, NULL)
                        ? CreateRemoteThread(process, NULL, 0, load, remote, 0, NULL)
                        : NULL;
    if (thread) {
        if (WaitForSingleObject(thread, 20000) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &module)) module = 0;
        CloseHandle(thread);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return module != 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *probe = NULL, *log = NULL, *label = "";
    bool broadcasts = false;
    int i = 1;
    while (i + 1 < argc && strncmp(argv[i], "--", 2) == 0) {
        const char *option = argv[i++];
        if (strcmp(option, "--broadcast") == 0) broadcasts = true;
        else if (strcmp(option, "--probe") == 0) probe = argv[i++];
        else if (strcmp(option, "--log") == 0) log = argv[i++];
        else if (strcmp(option, "--label") == 0) label = argv[i++];
        else break;
    }
    if (i + 1 != argc || (probe && !log)) {
        fprintf(stderr, "usage: click_job [--probe DLL --log FILE --label NAME] [--broadcast] EXE\n");
        return 2;
    }
    const std::wstring exe = windows_path(argv[i]);

    // The stamp, the installer's signal that it has written it, and the probe's line:
    // named to the program, which passes its environment on to the installer.
    wchar_t stamp[MAX_PATH], done_name[64], phase[MAX_PATH];
    start_stamp(stamp);
    wsprintfW(done_name, L"LockmereBenchDone%lu", GetCurrentProcessId());
    SetEnvironmentVariableW(L"LOCKMERE_BENCH_DONE", done_name);
    HANDLE done = CreateEventW(NULL, TRUE, FALSE, done_name);
    start_phase_log(phase, probe != NULL);

    // In a job of its own: whatever of it outlives a failed round ends with it.
    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::wstring command = L"\"" + exe + L"\"";
    if (!done || !CreateProcessW(exe.c_str(), &command[0], NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &si, &pi)) {
        printf("-1\n");
        return 1;
    }
    if (job) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);

    double took = -1, decode = -1;
    HWND menu = wait_menu(pi.dwProcessId, 30000);
    bool ok = menu && WaitForInputIdle(pi.hProcess, 10000) == 0;
    if (ok && probe) ok = load_into(pi.hProcess, windows_path(probe));
    // What the start left to do settles before the click, in both programs alike.
    Sleep(250);
    HWND button = ok ? GetDlgItem(menu, IDC_INSTALL_MAIN) : NULL;
    Broadcasts b = {done, 0, 0};
    const double click = now_ms();
    ok = button && PostMessageW(button, BM_CLICK, 0, 0);
    HANDLE sender = ok && broadcasts ? CreateThread(NULL, 0, broadcast, &b, 0, NULL) : NULL;
    ok = ok && WaitForSingleObject(done, 120000) == WAIT_OBJECT_0;
    if (broadcasts) ok = ok && sender && WaitForSingleObject(sender, 30000) == WAIT_OBJECT_0 && b.sent > 0;
    if (sender) CloseHandle(sender);
    const double started = ok ? stamp_ms(stamp) : -1;
    if (started > 0) took = started - click;

    // The menu back (the launcher shows it once the installer has ended and its
    // folder is gone), then closed as a user closes it.
    if (ok) {
        const DWORD start = GetTickCount();
        while (!IsWindowVisible(menu) && GetTickCount() - start < 60000) Sleep(10);
        PostMessageW(menu, WM_COMMAND, IDCANCEL, 0);
    }
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        took = -1;
    }

    if (probe && took > 0) {
        std::string line = read_phase_log(phase);
        decode = line.empty() ? -1 : phase_value(line, "t_decode_end") - phase_value(line, "t_decode_start");
        if (broadcasts) {
            char longest[64];
            _snprintf(longest, sizeof longest, " broadcast=%.3f", b.longest);
            longest[sizeof longest - 1] = 0;
            line += longest;
        }
        if (!(decode > 0)) decode = -1;
        else append_phase_line(log, label, took, click, line);
    }
    printf("%.2f\n", probe ? decode : broadcasts ? (took > 0 ? b.longest : -1) : took);

    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (job) CloseHandle(job);
    CloseHandle(done);
    DeleteFileW(stamp);
    if (probe) DeleteFileW(phase);
    return took > 0 ? 0 : 1;
}
