// job_floor_FLAGS.exe NAME: the least a program must do for what the install job
// does with the MODULE resource NAME, timed as install_bench.exe times the job: make
// a fresh folder, decode the resource from memory with the SDK's one-call decode
// (compiled with FLAGS) into one new file with one write, and start that file with
// CreateProcessW until it runs. In ms on standard output.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "bench_stamp.h"
#include "lzma_alone.h"
#include "mem_streams.h"

int main(int argc, char **argv)
{
    wchar_t name[64];
    if (argc != 2 || !MultiByteToWideChar(CP_ACP, 0, argv[1], -1, name, 64)) return 2;
    wchar_t stamp[MAX_PATH], temp[MAX_PATH], folder[MAX_PATH], program[MAX_PATH];
    start_stamp(stamp);
    GetTempPathW(MAX_PATH, temp);
    wsprintfW(folder, L"%sfloor%lu", temp, GetCurrentProcessId());
    wsprintfW(program, L"%s\\setup.exe", folder);

    const double t0 = now_ms();
    bool ok = CreateDirectoryW(folder, NULL) != 0;
    HRSRC found = FindResourceW(NULL, name, L"MODULE");
    const unsigned char *packed = found ? (const unsigned char *)LockResource(LoadResource(NULL, found)) : NULL;
    const DWORD packed_size = found ? SizeofResource(NULL, found) : 0;
    ok = ok && packed && packed_size > LZMA_ALONE_HEADER_SIZE;
    const size_t size = ok ? (size_t)lzma_alone_stated_size(packed) : 0;
    unsigned char *out = ok ? (unsigned char *)malloc(size) : NULL;
    SizeT out_len = size, in_len = packed_size - LZMA_ALONE_HEADER_SIZE;
    ELzmaStatus status;
    const ISzAlloc alloc = plain_heap();
    ok = out && LzmaDecode(out, &out_len, packed + LZMA_ALONE_HEADER_SIZE, &in_len, packed, LZMA_ALONE_PROPS_SIZE,
                           LZMA_FINISH_END, &status, &alloc) == SZ_OK;
    HANDLE file = ok ? CreateFileW(program, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL) : INVALID_HANDLE_VALUE;
    DWORD put = 0;
    ok = file != INVALID_HANDLE_VALUE && WriteFile(file, out, (DWORD)out_len, &put, NULL) && put == out_len;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    ok = ok && CreateProcessW(program, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
    if (ok) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    const double started = stamp_ms(stamp);
    free(out);
    DeleteFileW(program);
    RemoveDirectoryW(folder);
    DeleteFileW(stamp);
    printf("%.2f\n", ok && started > 0 ? started - t0 : -1.0);
    return ok ? 0 : 1;
}
