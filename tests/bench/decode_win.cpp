// decode_shipped.exe / decode_one_call_*.exe FILE...: under Wine, the best of 5
// decodes of each LZMA-alone FILE in memory. decode_shipped runs the launcher's own
// decoder, the very libraries it is linked from; decode_one_call_FLAGS runs the
// SDK's one-call LzmaDecode, compiled with FLAGS. One line per file: "ms bytes".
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

static bool read_all(const char *unix_path, std::vector<unsigned char> *data)
{
    wchar_t path[MAX_PATH] = L"Z:";
    size_t n = 2;
    for (const char *c = unix_path; *c && n + 1 < MAX_PATH; c++) path[n++] = *c == '/' ? L'\\' : (wchar_t)*c;
    path[n] = 0;
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    data->resize(GetFileSize(f, NULL));
    DWORD got = 0;
    const BOOL ok = ReadFile(f, data->data(), (DWORD)data->size(), &got, NULL) && got == data->size();
    CloseHandle(f);
    return ok;
}

static SRes decode_once(const std::vector<unsigned char> &packed, std::vector<unsigned char> *out)
{
#if DECODE_SHIPPED
    MemInStream in(packed.data(), packed.size());
    MemOutStream o;
    o.keep = false;
    const SRes res = decode_lzma_alone(&in.vt, &o.vt, NULL);
    out->resize((size_t)o.total);
    return res;
#else
    SizeT out_len = out->size(), in_len = packed.size() - LZMA_ALONE_HEADER_SIZE;
    ELzmaStatus status;
    const ISzAlloc alloc = plain_heap();
    const SRes res = LzmaDecode(out->data(), &out_len, packed.data() + LZMA_ALONE_HEADER_SIZE, &in_len, packed.data(),
                                LZMA_ALONE_PROPS_SIZE, LZMA_FINISH_END, &status, &alloc);
    out->resize(out_len);
    return res;
#endif
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::vector<unsigned char> packed, out;
        if (!read_all(argv[i], &packed) || packed.size() < LZMA_ALONE_HEADER_SIZE) {
            printf("-1 0\n");
            continue;
        }
        const size_t size = (size_t)lzma_alone_stated_size(packed.data());
        double best = 1e30;
        for (int r = 0; r < 5; r++) {
            out.assign(size, 0);
            const double t = now_ms();
            const SRes res = decode_once(packed, &out);
            const double took = now_ms() - t;
            if (res != SZ_OK || out.size() != size) best = -1;
            if (best >= 0 && took < best) best = took;
        }
        printf("%.1f %lu\n", best, (unsigned long)size);
    }
    return 0;
}
