// The LZMA-alone driver: a 13-byte header (properties byte, dictionary size,
// unpacked size) and the LZMA stream, decoded by the SDK's LzmaDec from one
// stream into another. It needs nothing of Win32.
#ifndef LOCKMERE_PAYLOAD_LZMA_ALONE_H
#define LOCKMERE_PAYLOAD_LZMA_ALONE_H

extern "C" {
#include "LzmaDec.h"
}

#include "lzma_alone_format.h"

enum {
    LZMA_ALONE_IN_BUF_SIZE = 1 << 16,
    // At most this many bytes are decoded, written and reported per step.
    LZMA_ALONE_STEP_SIZE = 1 << 18,
};

// Told after every decode step how many bytes have been written so far, and the
// unpacked size that the header states (all ones when it states none).
struct LzmaAloneProgress {
    void (*step)(void *context, UInt64 done, UInt64 total);
    void *context;
};

// Reads the payload from `in`, from its first byte, and writes the decoded bytes
// to `out`, telling `progress` (may be NULL) after each step. Returns SZ_OK or the
// SDK's code for the failure.
SRes decode_lzma_alone(ISeqInStreamPtr in, ISeqOutStreamPtr out, const LzmaAloneProgress *progress);

// The allocator pair that LzmaDec_Allocate and LzmaDec_Free are given.
extern ISzAlloc g_lzma_alloc;

#endif
