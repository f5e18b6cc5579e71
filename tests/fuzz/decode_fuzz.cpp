// libFuzzer target: decode_lzma_alone over memory streams, on any input, read in
// 64 KiB pieces or (inputs of odd length) one byte at a time.
// Checks: the SDK's one-call LzmaDecode of the same input comes to the same
// verdict and the same bytes; never more output than a stated size; only the
// decoder's result codes; every block from the allocator pair returned; and the
// heap is the probabilities plus the smaller of the SDK's dictionary and the
// stated size, refused exactly when one of them is above the cap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "lzma_alone.h"
#include "mem_streams.h"

namespace {

// Blocks above this are refused, as a machine without the memory would; with the
// output cap it keeps executions fast enough for millions of runs. A long run
// raises it (LOCKMERE_FUZZ_HEAP_MB) so that 16 MiB dictionaries are taken too.
size_t heap_cap = 512u << 10;
// Output beyond this is refused, as a full disk would.
const size_t kOutputCap = 160u << 10;

void fail(const char *what, long long a, long long b)
{
    std::fprintf(stderr, "decode_fuzz: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

// The SDK's one-call decode of an LZMA-alone input into at most kOutputCap + 1
// bytes: whether it accepts the input as a whole stream, or finds it running past
// the output cap (the driver's short write), and what it produced.
struct OneCall {
    bool accepted = false;
    bool past_cap = false;
    SizeT produced = 0;
};

Byte one_call_out[kOutputCap + 1];

OneCall one_call_decode(const uint8_t *data, size_t size)
{
    OneCall v;
    const uint64_t stated = lzma_alone_stated_size(data);
    const bool size_given = stated != kLzmaAloneSizeNotStated, fits = size_given && stated <= kOutputCap;
    SizeT out_len = fits ? (SizeT)stated : sizeof one_call_out, in_len = size - LZMA_ALONE_HEADER_SIZE;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const ISzAlloc alloc = plain_heap();
    // To its stated size, asking for the end there; else as far as the cap allows.
    const SRes res = LzmaDecode(one_call_out, &out_len, data + LZMA_ALONE_HEADER_SIZE, &in_len, data,
                                LZMA_ALONE_PROPS_SIZE, fits ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status, &alloc);
    v.produced = out_len;
    v.past_cap = !fits && res == SZ_OK && out_len == sizeof one_call_out;
    if (res == SZ_OK && fits)
        v.accepted = out_len == stated &&
                     (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
    else if (res == SZ_OK && !size_given)
        v.accepted = status == LZMA_STATUS_FINISHED_WITH_MARK;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *mb = std::getenv("LOCKMERE_FUZZ_HEAP_MB");
    const unsigned long n = mb ? std::strtoul(mb, NULL, 10) : 0;
    if (n > 0) heap_cap = (size_t)n << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CountingHeap::cap = heap_cap;
    CountingHeap::peak = 0;
    g_lzma_alloc = CountingHeap::pair();
    MemInStream in(data, size);
    if (size & 1) in.chunk = 1;
    MemOutStream out;
    out.room = kOutputCap;
    const SRes res = decode_lzma_alone(&in.vt, &out.vt, NULL);

    switch (res) {
    case SZ_OK: case SZ_ERROR_DATA: case SZ_ERROR_MEM: case SZ_ERROR_UNSUPPORTED:
    case SZ_ERROR_INPUT_EOF: case SZ_ERROR_WRITE:
        break;
    default:
        fail("result code outside the decoder's set", res, 0);
    }
    if (CountingHeap::live != 0) fail("decoder memory not returned", (long long)CountingHeap::live, 0);
    if (size < LZMA_ALONE_HEADER_SIZE) {
        if (res != SZ_ERROR_INPUT_EOF) fail("short header not reported as SZ_ERROR_INPUT_EOF", res, (long long)size);
        return 0;
    }
    const uint64_t stated = lzma_alone_stated_size(data);
    if (stated != kLzmaAloneSizeNotStated && out.total > stated)
        fail("more output than the stated size", (long long)out.total, (long long)stated);
    if (res == SZ_OK && stated != kLzmaAloneSizeNotStated && out.total != stated)
        fail("success short of the stated size", (long long)out.total, (long long)stated);
    if (res == SZ_ERROR_UNSUPPORTED) {
        if (data[0] < 225) fail("supported properties refused", data[0], 0);
        return 0;
    }

    // The heap: the probabilities, then the dictionary, each refused above the cap.
    const size_t sdk_dictionary = lzma_alone_sdk_dictionary_bytes(lzma_alone_dictionary_size(data));
    const uint64_t dictionary = std::min<uint64_t>(sdk_dictionary, std::max<uint64_t>(stated, 1));
    const size_t probs = lzma_alone_probabilities_bytes(data[0] % 9, data[0] / 9 % 5);
    const bool over_cap = probs > heap_cap || dictionary > heap_cap;
    if ((res == SZ_ERROR_MEM) != over_cap) fail("memory refused other than above the cap", res, (long long)dictionary);
    if (res == SZ_ERROR_MEM) return 0;
    if (CountingHeap::peak != probs + dictionary)
        fail("heap other than the probabilities and the dictionary", (long long)CountingHeap::peak,
             (long long)(probs + dictionary));

    // A second opinion on the same bytes.
    const OneCall sdk = one_call_decode(data, size);
    if ((res == SZ_OK) != sdk.accepted) fail("verdict differs from the one-call decode", res, (long long)sdk.produced);
    if ((res == SZ_ERROR_WRITE) != sdk.past_cap)
        fail("output cap reached by one decoder only", res, (long long)sdk.produced);
    if (res == SZ_OK && out.total != sdk.produced)
        fail("accepted lengths differ", (long long)out.total, (long long)sdk.produced);
    const size_t common = std::min<size_t>(out.data.size(), sdk.produced);
    if (common && std::memcmp(out.data.data(), one_call_out, common) != 0)
        fail("bytes differ from the one-call decode", (long long)common, 0);
    return 0;
}
