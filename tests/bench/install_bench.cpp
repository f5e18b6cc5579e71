// install_bench.exe: under Wine, the install job from its start until the
// installer's process runs, for a 7,438,344-byte incompressible program and a
// 450,440-byte compressible one (MODULE resources BIGPROGRAM and SMALLPROGRAM),
// beside the file I/O the job cannot avoid: writing the payload, reading it back,
// writing the program and copying it over.
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "payload.h"

static double ms(LONGLONG ticks)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1000.0 * (double)ticks / (double)f.QuadPart;
}

static LONGLONG now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

static DWORD resource_size(const wchar_t *name, const void **bytes)
{
    HRSRC r = FindResourceW(NULL, name, L"MODULE");
    *bytes = LockResource(LoadResource(NULL, r));
    return SizeofResource(NULL, r);
}

static void write_bytes(const wchar_t *path, const void *data, DWORD size)
{
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD put;
    WriteFile(f, data, size, &put, NULL);
    CloseHandle(f);
}

static void read_bytes(const wchar_t *path, std::vector<char> *buf)
{
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD got;
    ReadFile(f, buf->data(), (DWORD)buf->size(), &got, NULL);
    CloseHandle(f);
}

int main()
{
    wchar_t temp[MAX_PATH], stamp[MAX_PATH], a[MAX_PATH], b[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wsprintfW(stamp, L"%sbench-stamp.bin", temp);
    wsprintfW(a, L"%sbench-a.bin", temp);
    wsprintfW(b, L"%sbench-b.bin", temp);
    SetEnvironmentVariableW(L"LOCKMERE_BENCH_STAMP", stamp);

    const struct { const wchar_t *name; const char *what; DWORD unpacked; } payloads[] = {
        {L"BIGPROGRAM", "7,438,344 B incompressible", 7438344},
        {L"SMALLPROGRAM", "450,440 B program", 450440},
    };
    printf("%-28s %12s %14s %14s %8s\n", "payload (under Wine)", "packed B", "job to run ms", "file I/O ms", "ratio");
    for (const auto &p : payloads) {
        const void *bytes;
        const DWORD packed = resource_size(p.name, &bytes);
        const int runs = 5;
        std::vector<double> job, io;
        std::vector<char> buf(std::max<DWORD>(packed, p.unpacked)), program(p.unpacked, 'x');
        for (int r = 0; r < runs; r++) {
            DeleteFileW(stamp);
            const LONGLONG t0 = now();
            install_payload(p.name, NULL, NULL);
            LONGLONG started = 0;
            HANDLE f = CreateFileW(stamp, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
            DWORD got = 0;
            if (f != INVALID_HANDLE_VALUE) {
                ReadFile(f, &started, sizeof started, &got, NULL);
                CloseHandle(f);
            }
            job.push_back(got == sizeof started ? ms(started - t0) : -1);

            const LONGLONG t1 = now();
            write_bytes(a, bytes, packed);
            buf.resize(packed);
            read_bytes(a, &buf);
            write_bytes(b, program.data(), p.unpacked);
            CopyFileW(b, a, FALSE);
            io.push_back(ms(now() - t1));
            DeleteFileW(a);
            DeleteFileW(b);
        }
        std::sort(job.begin(), job.end());
        std::sort(io.begin(), io.end());
        printf("%-28s %12lu %14.1f %14.1f %8.2f\n", p.what, (unsigned long)packed, job[runs / 2], io[runs / 2],
               job[runs / 2] / io[runs / 2]);
    }
    DeleteFileW(stamp);
    return 0;
}
