// decode_shipped.exe / decode_one_call_FLAGS.exe FILE: under Wine, one decode of the
// LZMA-alone FILE in memory, timed, in ms on standard output (-1 on a failure).
// decode_shipped runs the launcher's own decoder, the very libraries it is linked
// from; decode_one_call_FLAGS runs the SDK's one-call LzmaDecode, compiled with
// FLAGS. Both start from fresh memory: the shipped decoder allocates and first
// touches its dictionary inside the timing, the one-call decode its output buffer.
// rounds.exe runs them in turns, each in a process of its own.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "lzma_alone.h"
#include "mem_streams.h"

static double now_ms()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return 1000.0 * (double)t.QuadPart / (double)f.QuadPart;
}

static bool read_all(const char *path, std::vector<unsigned char> *data)
{
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    data->resize(GetFileSize(f, NULL));
    DWORD got = 0;
    const BOOL ok = ReadFile(f, data->data(), (DWORD)data->size(), &got, NULL) && got == data->size();
    CloseHandle(f);
    return ok;
}

int main(int argc, char **argv)
{
    std::vector<unsigned char> packed;
    if (argc != 2 || !read_all(argv[1], &packed) || packed.size() < LZMA_ALONE_HEADER_SIZE) {
        printf("-1\n");
        return 1;
    }
    const size_t size = (size_t)lzma_alone_stated_size(packed.data());
    const double t = now_ms();
#if DECODE_SHIPPED
    MemInStream in(packed.data(), packed.size());
    MemOutStream o;
    o.keep = false;
    const bool ok = decode_lzma_alone(&in.vt, &o.vt, NULL) == SZ_OK && o.total == size;
#else
    unsigned char *out = (unsigned char *)malloc(size);  // untouched until the decode writes it
    SizeT out_len = size, in_len = packed.size() - LZMA_ALONE_HEADER_SIZE;
    ELzmaStatus status;
    const ISzAlloc alloc = plain_heap();
    const bool ok = out && LzmaDecode(out, &out_len, packed.data() + LZMA_ALONE_HEADER_SIZE, &in_len, packed.data(),
                                      LZMA_ALONE_PROPS_SIZE, LZMA_FINISH_END, &status, &alloc) == SZ_OK &&
                    out_len == size;
#endif
    const double took = now_ms() - t;
#if !DECODE_SHIPPED
    free(out);
#endif
    printf("%.2f\n", ok ? took : -1.0);
    return ok ? 0 : 1;
}
