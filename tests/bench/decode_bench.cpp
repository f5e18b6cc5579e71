// decode_bench [PROGRAM]: decodes a 7,438,344-byte incompressible payload and a real
// Windows program (PROGRAM, by default Wine's notepad.exe), both packed as the
// launcher's payloads are, with decode_lzma_alone, with the SDK's one-call
// LzmaDecode and with liblzma's LZMA-alone decoder, and prints the times, the
// ratios to ours and our driver's peak heap beside the floor it cannot go under.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <lzma.h>

#include "lzma_alone.h"
#include "lzma_pack.h"
#include "mem_streams.h"

namespace {

typedef std::vector<std::uint8_t> Bytes;

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The decoder's peak heap for a packed payload.
size_t peak_heap(const Bytes &packed)
{
    ISzAlloc saved = g_lzma_alloc;
    g_lzma_alloc = CountingHeap::pair();
    CountingHeap::peak = 0;
    MemInStream in(packed.data(), packed.size());
    MemOutStream o;
    o.keep = false;
    decode_lzma_alone(&in.vt, &o.vt, NULL);
    g_lzma_alloc = saved;
    return CountingHeap::peak;
}

// The least a decoder of this payload must hold: the smaller of its dictionary and
// its stated size, and the probabilities.
size_t heap_floor(const Bytes &packed)
{
    const std::uint64_t stated = lzma_alone_stated_size(packed.data());
    const std::uint64_t dictionary = lzma_alone_dictionary_size(packed.data());
    return (size_t)std::min(dictionary, stated) + lzma_alone_probabilities_bytes(packed[0] % 9, packed[0] / 9 % 5);
}

Bytes read_file(const char *path)
{
    Bytes data;
    if (std::FILE *f = std::fopen(path, "rb")) {
        std::uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    return data;
}

void bench(const char *what, const Bytes &program)
{
    Bytes packed;
    if (lzma_alone_pack(program.data(), program.size(), &packed) != 0) {
        std::printf("%s: packing failed\n", what);
        return;
    }
    Bytes out(program.size());
    const int runs = 5;
    double driver = 1e9, one_call = 1e9, xz = 1e9;
    for (int r = 0; r < runs; r++) {
        MemInStream in(packed.data(), packed.size());
        MemOutStream o;
        o.data.reserve(program.size());
        auto t = std::chrono::steady_clock::now();
        SRes res = decode_lzma_alone(&in.vt, &o.vt, NULL);
        driver = std::min(driver, seconds_since(t));
        if (res != SZ_OK || o.data != program) std::printf("%s: driver decode FAILED (%d)\n", what, res);

        SizeT out_len = out.size(), in_len = packed.size() - LZMA_ALONE_HEADER_SIZE;
        ELzmaStatus status;
        const ISzAlloc alloc = plain_heap();
        t = std::chrono::steady_clock::now();
        res = LzmaDecode(out.data(), &out_len, packed.data() + LZMA_ALONE_HEADER_SIZE, &in_len, packed.data(),
                         LZMA_ALONE_PROPS_SIZE, LZMA_FINISH_END,
                         &status, &alloc);
        one_call = std::min(one_call, seconds_since(t));
        if (res != SZ_OK || out != program) std::printf("%s: one-call decode FAILED (%d)\n", what, res);

        lzma_stream strm = LZMA_STREAM_INIT;
        t = std::chrono::steady_clock::now();
        lzma_ret ret = lzma_alone_decoder(&strm, UINT64_MAX);
        strm.next_in = packed.data();
        strm.avail_in = packed.size();
        strm.next_out = out.data();
        strm.avail_out = out.size();
        while (ret == LZMA_OK && strm.avail_out) ret = lzma_code(&strm, LZMA_FINISH);
        xz = std::min(xz, seconds_since(t));
        lzma_end(&strm);
        if ((ret != LZMA_OK && ret != LZMA_STREAM_END) || strm.total_out != program.size() || out != program)
            std::printf("%s: liblzma decode FAILED (%d)\n", what, (int)ret);
    }

    const size_t peak = peak_heap(packed), floor = heap_floor(packed);

    const double mb = program.size() / 1e6;
    std::printf("%s: %zu -> %zu bytes\n", what, packed.size(), program.size());
    std::printf("  decode_lzma_alone  %8.1f ms %7.1f MB/s\n", driver * 1e3, mb / driver);
    std::printf("  SDK LzmaDecode     %8.1f ms %7.1f MB/s  ours / this %.3f\n", one_call * 1e3, mb / one_call,
                driver / one_call);
    std::printf("  liblzma            %8.1f ms %7.1f MB/s  ours / this %.3f\n", xz * 1e3, mb / xz, driver / xz);
    std::printf("  peak heap of ours  %zu bytes (the dictionary it needs + probabilities: %zu)\n", peak, floor);
}

}  // namespace

int main(int argc, char **argv)
{
    // --heap PAYLOAD.lzma...: the peak heap of each packed payload's decode against its floor.
    if (argc > 1 && std::strcmp(argv[1], "--heap") == 0) {
        std::printf("%-24s %14s %12s %12s %7s\n", "payload", "unpacked B", "peak heap B", "floor B", "ratio");
        for (int i = 2; i < argc; i++) {
            const Bytes packed = read_file(argv[i]);
            if (packed.size() < LZMA_ALONE_HEADER_SIZE) return 1;
            const char *slash = std::strrchr(argv[i], '/');
            const size_t peak = peak_heap(packed), floor = heap_floor(packed);
            std::printf("%-24s %14llu %12zu %12zu %7.3f\n", slash ? slash + 1 : argv[i],
                        (unsigned long long)lzma_alone_stated_size(packed.data()), peak, floor, (double)peak / floor);
        }
        return 0;
    }
    const char *program_path = argc > 1 ? argv[1] : "/usr/lib/i386-linux-gnu/wine/i386-windows/notepad.exe";
    Bytes noise(7438344);
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    for (auto &b : noise) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 32);
    }
    bench("incompressible 7,438,344 B", noise);

    const Bytes program = read_file(program_path);
    if (program.empty()) {
        std::printf("cannot read %s\n", program_path);
        return 1;
    }
    const char *slash = std::strrchr(program_path, '/');
    bench(slash ? slash + 1 : program_path, program);
    return 0;
}
