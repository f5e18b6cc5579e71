// libFuzzer target: decode_lzma_alone over memory streams, on any input.
// Checks: never more output than a stated size, only the decoder's result codes,
// every block from the allocator pair returned, and no dictionary larger than a
// stated size needs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "lzma_alone.h"
#include "mem_streams.h"

namespace {

// Dictionaries above this are refused, as a machine without the memory would;
// with the output cap it keeps executions fast enough for millions of runs.
const size_t kHeapCap = 512u << 10;
// Output beyond this is refused, as a full disk would.
const uint64_t kOutputCap = 160u << 10;

void fail(const char *what, long long a, long long b)
{
    std::fprintf(stderr, "decode_fuzz: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CountingHeap::cap = kHeapCap;
    CountingHeap::peak = 0;
    g_lzma_alloc = CountingHeap::pair();
    MemInStream in(data, size);
    MemOutStream out;
    out.keep = false;
    out.room = kOutputCap;
    const SRes res = decode_lzma_alone(&in.vt, &out.vt, NULL);

    switch (res) {
    case SZ_OK: case SZ_ERROR_DATA: case SZ_ERROR_MEM: case SZ_ERROR_UNSUPPORTED:
    case SZ_ERROR_INPUT_EOF: case SZ_ERROR_WRITE:
        break;
    default:
        fail("result code outside the decoder's set", res, 0);
    }
    if (size >= LZMA_ALONE_HEADER_SIZE) {
        const uint64_t stated = lzma_alone_stated_size(data);
        if (stated != kLzmaAloneSizeNotStated && out.total > stated) fail("more output than the stated size", (long long)out.total, (long long)stated);
        if (res == SZ_OK && stated != kLzmaAloneSizeNotStated && out.total != stated) fail("success short of the stated size", (long long)out.total, (long long)stated);
    } else if (res != SZ_ERROR_INPUT_EOF) {
        fail("short header not reported as SZ_ERROR_INPUT_EOF", res, (long long)size);
    }
    if (CountingHeap::live != 0) fail("decoder memory not returned", (long long)CountingHeap::live, 0);
    // A stated size below the dictionary's is the dictionary.
    if (size >= LZMA_ALONE_HEADER_SIZE && res != SZ_ERROR_UNSUPPORTED) {
        const uint64_t stated = lzma_alone_stated_size(data), dictionary = lzma_alone_dictionary_size(data);
        const uint64_t needed = stated < std::max<uint64_t>(dictionary, LZMA_ALONE_DICTIONARY_MIN) ? std::max<uint64_t>(stated, 1) : 0;
        const size_t probs = lzma_alone_probabilities_bytes(data[0] % 9, data[0] / 9 % 5);
        if (needed && CountingHeap::peak > needed + probs)
            fail("a dictionary larger than the stated size needs", (long long)CountingHeap::peak, (long long)needed);
    }
    return 0;
}
