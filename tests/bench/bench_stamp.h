// The clock of the install benchmarks: the bench installer writes the moment it
// started (QueryPerformanceCounter) to the file that LOCKMERE_BENCH_STAMP names.
#ifndef LOCKMERE_TESTS_BENCH_BENCH_STAMP_H
#define LOCKMERE_TESTS_BENCH_BENCH_STAMP_H

#include <windows.h>

static inline double now_ms()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return 1000.0 * (double)t.QuadPart / (double)f.QuadPart;
}

// A stamp file of this process's own in the temporary directory, named to the installer.
static inline void start_stamp(wchar_t *stamp)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wsprintfW(stamp, L"%sbench-stamp-%lu.bin", temp, GetCurrentProcessId());
    DeleteFileW(stamp);
    SetEnvironmentVariableW(L"LOCKMERE_BENCH_STAMP", stamp);
}

// The moment in the stamp, in ms on now_ms's clock; -1 when there is none.
static inline double stamp_ms(const wchar_t *stamp)
{
    LARGE_INTEGER f, started = {};
    QueryPerformanceFrequency(&f);
    HANDLE h = CreateFileW(stamp, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD got = 0;
    if (h != INVALID_HANDLE_VALUE) {
        ReadFile(h, &started, sizeof started, &got, NULL);
        CloseHandle(h);
    }
    return got == sizeof started ? 1000.0 * (double)started.QuadPart / (double)f.QuadPart : -1;
}

#endif
