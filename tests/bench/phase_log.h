// The line that phase_probe.dll writes to the file LOCKMERE_PHASE_LOG names, read
// back by the program that timed the job, and the log of such lines that
// scripts/bench.sh sums up.
#ifndef LOCKMERE_TESTS_BENCH_PHASE_LOG_H
#define LOCKMERE_TESTS_BENCH_PHASE_LOG_H

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

// A file of this process's own for the probe's line, named to the program and
// what it starts when `enabled`, else no file at all.
static inline void start_phase_log(wchar_t *phase, bool enabled)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wsprintfW(phase, L"%sbench-phase-%lu.txt", temp, GetCurrentProcessId());
    DeleteFileW(phase);
    SetEnvironmentVariableW(L"LOCKMERE_PHASE_LOG", enabled ? phase : NULL);
}

static inline std::string read_phase_log(const wchar_t *phase)
{
    std::string line;
    HANDLE h = CreateFileW(phase, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return line;
    char buf[4096];
    DWORD got = 0;
    if (ReadFile(h, buf, sizeof buf, &got, NULL)) line.assign(buf, got);
    CloseHandle(h);
    return line;
}

// The number after " name=" in the line, or -1.
static inline double phase_value(const std::string &line, const char *name)
{
    const std::string key = std::string(name) + "=";
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1))
        if (at == 0 || line[at - 1] == ' ') return atof(line.c_str() + at + key.size());
    return -1;
}

// A Unix path (from a script) through Wine's Z: drive; any other path as it is.
static inline std::wstring windows_path(const char *path)
{
    std::wstring out;
    if (path[0] == '/') out = L"Z:";
    for (const char *p = path; *p; p++) out.push_back(*p == '/' ? L'\\' : (wchar_t)*p);
    return out;
}

// Appends "LABEL job=MS t_click=T LINE" to the log `log`.
static inline void append_phase_line(const char *log, const char *label, double job, double click,
                                     const std::string &line)
{
    char head[256];
    const int n = _snprintf(head, sizeof head, "%s job=%.3f t_click=%.3f ", label, job, click);
    if (n <= 0 || n >= (int)sizeof head) return;
    const std::string all = head + line + "\n";
    HANDLE h = CreateFileW(windows_path(log).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put;
    WriteFile(h, all.data(), (DWORD)all.size(), &put, NULL);
    CloseHandle(h);
}

#endif
