// install_bench.exe DECODE-MS...: under Wine, the install job from its start until
// the installer's process runs, for three installers (MODULE resources BIGPROGRAM,
// DLLSPROGRAM, SMALLPROGRAM), beside the floor that no job can go below, each part
// measured here (median of 9) but the decode, whose best time bench.sh measured
// in the same run and passes in, one per installer in that order:
//   the best decode of the payload
// + the file I/O the job must do: write the payload, read it back, write the program
//   beside it and copy it over the payload
// + starting the program until it runs.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "lzma_alone.h"
#include "mem_streams.h"
#include "payload.h"

static double now_ms()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return 1000.0 * (double)t.QuadPart / (double)f.QuadPart;
}

static double stamp_ms(const wchar_t *stamp)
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

static void write_bytes(const wchar_t *path, const void *data, size_t size)
{
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD put;
    WriteFile(f, data, (DWORD)size, &put, NULL);
    CloseHandle(f);
}

static void read_bytes(const wchar_t *path, std::vector<unsigned char> *buf)
{
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    DWORD got;
    ReadFile(f, buf->data(), (DWORD)buf->size(), &got, NULL);
    CloseHandle(f);
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    wchar_t temp[MAX_PATH], stamp[MAX_PATH], payload_file[MAX_PATH], program_file[MAX_PATH], scratch[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wsprintfW(stamp, L"%sbench-stamp.bin", temp);
    wsprintfW(payload_file, L"%sbench-payload.bin", temp);
    wsprintfW(program_file, L"%sbench-program.exe", temp);
    wsprintfW(scratch, L"%sbench-scratch.bin", temp);
    SetEnvironmentVariableW(L"LOCKMERE_BENCH_STAMP", stamp);

    const struct { const wchar_t *name; const char *what; } payloads[] = {
        {L"BIGPROGRAM", "7,438,344 B incompressible"},
        {L"DLLSPROGRAM", "7,438,344 B of system DLLs"},
        {L"SMALLPROGRAM", "450,440 B program"},
    };
    printf("%-28s %8s %8s %8s %8s %8s %7s\n", "installer (under Wine)", "job ms", "decode", "file I/O", "start",
           "floor", "ratio");
    for (int i = 0; i < 3; i++) {
        HRSRC r = FindResourceW(NULL, payloads[i].name, L"MODULE");
        const unsigned char *packed = (const unsigned char *)LockResource(LoadResource(NULL, r));
        const DWORD packed_size = SizeofResource(NULL, r);
        MemInStream in(packed, packed_size);
        MemOutStream program;
        decode_lzma_alone(&in.vt, &program.vt, NULL);
        const double decode = i + 1 < argc ? atof(argv[i + 1]) : -1;

        std::vector<double> job, io, start;
        std::vector<unsigned char> back(packed_size);
        for (int run = 0; run < 9; run++) {
            DeleteFileW(stamp);
            const double t0 = now_ms();
            install_payload(payloads[i].name, NULL, NULL);
            job.push_back(stamp_ms(stamp) - t0);

            const double t1 = now_ms();
            write_bytes(payload_file, packed, packed_size);
            read_bytes(payload_file, &back);
            write_bytes(scratch, program.data.data(), program.data.size());
            CopyFileW(scratch, payload_file, FALSE);
            io.push_back(now_ms() - t1);
            MoveFileExW(payload_file, program_file, MOVEFILE_REPLACE_EXISTING);
            DeleteFileW(scratch);

            DeleteFileW(stamp);
            STARTUPINFOW si = {};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi;
            const double t2 = now_ms();
            if (CreateProcessW(program_file, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
                WaitForSingleObject(pi.hProcess, 30000);
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
            }
            start.push_back(stamp_ms(stamp) - t2);
            DeleteFileW(payload_file);
            DeleteFileW(program_file);
        }
        const double floor = decode + median(io) + median(start);
        printf("%-28s %8.1f %8.1f %8.1f %8.1f %8.1f %7.3f\n", payloads[i].what, median(job), decode, median(io),
               median(start), floor, median(job) / floor);
    }
    DeleteFileW(stamp);
    return 0;
}
