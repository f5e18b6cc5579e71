// Memory-backed streams for the LZMA SDK and an allocator that counts what it
// hands out: shared by the packer, the benchmark, the native tests and the fuzzer.
#ifndef LOCKMERE_TESTS_SUPPORT_MEM_STREAMS_H
#define LOCKMERE_TESTS_SUPPORT_MEM_STREAMS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include "7zTypes.h"
}

// Reads from `data`; `chunk` bounds what one Read delivers, and a Read that would
// reach past `fail_after` bytes fails with SZ_ERROR_READ.
struct MemInStream {
    ISeqInStream vt;
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos = 0;
    std::size_t chunk = SIZE_MAX;
    std::size_t fail_after = SIZE_MAX;

    MemInStream(const std::uint8_t *d, std::size_t n) : vt{read}, data(d), size(n) {}

    static SRes read(ISeqInStreamPtr p, void *buf, size_t *wanted)
    {
        MemInStream *in = const_cast<MemInStream *>(reinterpret_cast<const MemInStream *>(p));
        const std::size_t n = std::min({*wanted, in->size - in->pos, in->chunk});
        if (in->pos + n > in->fail_after) {
            *wanted = 0;
            return SZ_ERROR_READ;
        }
        if (n) std::memcpy(buf, in->data + in->pos, n);
        in->pos += n;
        *wanted = n;
        return SZ_OK;
    }
};

// Appends to `data` (or only counts, with keep false); bytes past `room` are
// refused, as a disk that fills refuses them.
struct MemOutStream {
    ISeqOutStream vt;
    std::vector<std::uint8_t> data;
    std::uint64_t total = 0;
    std::uint64_t room = UINT64_MAX;
    bool keep = true;

    MemOutStream() : vt{write} {}

    static size_t write(ISeqOutStreamPtr p, const void *buf, size_t size)
    {
        MemOutStream *out = const_cast<MemOutStream *>(reinterpret_cast<const MemOutStream *>(p));
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, out->room - out->total));
        const std::uint8_t *b = static_cast<const std::uint8_t *>(buf);
        if (out->keep) out->data.insert(out->data.end(), b, b + n);
        out->total += n;
        return n;
    }
};

// An ISzAlloc pair that counts live bytes and blocks, keeps the peak, and refuses
// blocks above `cap` as a machine without the memory would.
struct CountingHeap {
    static inline std::size_t live = 0, peak = 0, blocks = 0, cap = SIZE_MAX;

    static void *alloc(ISzAllocPtr, size_t n)
    {
        if (n == 0 || n > cap || n > SIZE_MAX - sizeof(std::max_align_t)) return nullptr;
        std::size_t *p = static_cast<std::size_t *>(std::malloc(n + sizeof(std::max_align_t)));
        if (!p) return nullptr;
        *p = n;
        live += n;
        blocks++;
        peak = std::max(peak, live);
        return reinterpret_cast<char *>(p) + sizeof(std::max_align_t);
    }

    static void free(ISzAllocPtr, void *block)
    {
        if (!block) return;
        std::size_t *p = reinterpret_cast<std::size_t *>(static_cast<char *>(block) - sizeof(std::max_align_t));
        live -= *p;
        blocks--;
        std::free(p);
    }

    static ISzAlloc pair() { return ISzAlloc{alloc, free}; }
};

// The plain ISzAlloc pair over malloc and free.
inline ISzAlloc plain_heap()
{
    return ISzAlloc{[](ISzAllocPtr, size_t n) { return n ? std::malloc(n) : nullptr; },
                    [](ISzAllocPtr, void *p) { std::free(p); }};
}

#endif
