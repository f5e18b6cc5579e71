#include "lzma_alone.h"

#include <stdlib.h>

static void *Alloc(ISzAllocPtr, size_t size)
{
    return size == 0 ? NULL : malloc(size);
}

static void Free(ISzAllocPtr, void *block)
{
    free(block);
}

// Not const: the tests and the fuzzer count through it.
ISzAlloc g_lzma_alloc = {Alloc, Free};

static SRes read_header(ISeqInStreamPtr in, Byte *header)
{
    size_t have = 0;
    while (have < LZMA_ALONE_HEADER_SIZE) {
        size_t n = LZMA_ALONE_HEADER_SIZE - have;
        SRes res = in->Read(in, header + have, &n);
        if (res != SZ_OK) return res;
        if (n == 0) return SZ_ERROR_INPUT_EOF;
        have += n;
    }
    return SZ_OK;
}

// The decoder's state and dictionary. The dictionary holds only what the stream can
// refer back to, and a stream of a stated size never refers past its own start:
// below the dictionary that the SDK would take for the header (its size rounded
// up), the stated size is the dictionary, exactly (a 1 MB installer does not cost
// 16 MiB). The header is not changed, so the decoder checks the stream's distances
// as before.
static SRes allocate(CLzmaDec *dec, const Byte *header, UInt64 unpacked)
{
    // Without a stated size, unpacked is all ones and never below the SDK's dictionary.
    if (unpacked >= lzma_alone_sdk_dictionary_bytes(lzma_alone_dictionary_size(header)))
        return LzmaDec_Allocate(dec, header, LZMA_ALONE_PROPS_SIZE, &g_lzma_alloc);
    SRes res = LzmaDec_AllocateProbs(dec, header, LZMA_ALONE_PROPS_SIZE, &g_lzma_alloc);
    if (res != SZ_OK) return res;
    dec->dicBufSize = unpacked ? (SizeT)unpacked : 1;
    dec->dic = (Byte *)g_lzma_alloc.Alloc(&g_lzma_alloc, dec->dicBufSize);
    if (!dec->dic) {
        LzmaDec_FreeProbs(dec, &g_lzma_alloc);
        return SZ_ERROR_MEM;
    }
    return SZ_OK;
}

// Decodes into the SDK's own dictionary and writes straight from it: no copy out
// of the dictionary, and few writes.
static SRes decode_loop(CLzmaDec *dec, ISeqInStreamPtr in, ISeqOutStreamPtr out, UInt64 unpacked,
                        const LzmaAloneProgress *progress)
{
    // The input buffer lives here, not on the heap: the decoder's only heap memory is its own.
    Byte in_buf[LZMA_ALONE_IN_BUF_SIZE];
    const int size_given = unpacked != kLzmaAloneSizeNotStated;
    UInt64 remaining = unpacked, done = 0;
    size_t pos = 0, fill = 0;

    LzmaDec_Init(dec);
    for (;;) {
        if (pos == fill) {
            // At the end of the input the fill stays 0 and the decoder may still finish.
            fill = LZMA_ALONE_IN_BUF_SIZE;
            SRes res = in->Read(in, in_buf, &fill);
            if (res != SZ_OK) return res;
            pos = 0;
        }

        if (dec->dicPos == dec->dicBufSize) dec->dicPos = 0;  // the dictionary is circular
        const SizeT start = dec->dicPos;
        SizeT room = dec->dicBufSize - start;
        if (room > LZMA_ALONE_STEP_SIZE) room = LZMA_ALONE_STEP_SIZE;
        ELzmaFinishMode mode = LZMA_FINISH_ANY;
        if (size_given && remaining <= room) {
            room = (SizeT)remaining;
            mode = LZMA_FINISH_END;
        }
        SizeT in_size = fill - pos;
        ELzmaStatus status;
        SRes res = LzmaDec_DecodeToDic(dec, start + room, in_buf + pos, &in_size, mode, &status);
        pos += in_size;
        const SizeT out_size = dec->dicPos - start;
        remaining -= out_size;

        // A short write wins over a decode error of the same step.
        if (out->Write(out, dec->dic + start, out_size) != out_size) return SZ_ERROR_WRITE;
        done += out_size;
        if (progress) progress->step(progress->context, done, unpacked);
        if (res != SZ_OK) return res;
        // The stream has ended only when the decoder says so: with the end marker, or
        // at the stated size without one. Once the stated size is out, the decoder may
        // still need input to tell whether an end marker follows (it then asks for more).
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) return size_given && remaining != 0 ? SZ_ERROR_DATA : SZ_OK;
        if (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK && size_given && remaining == 0) return SZ_OK;
        // Nothing consumed and nothing produced: the input ended before the stream did.
        if (in_size == 0 && out_size == 0) return SZ_ERROR_DATA;
    }
}

SRes decode_lzma_alone(ISeqInStreamPtr in, ISeqOutStreamPtr out, const LzmaAloneProgress *progress)
{
    Byte header[LZMA_ALONE_HEADER_SIZE];
    SRes res = read_header(in, header);
    if (res != SZ_OK) return res;

    const UInt64 unpacked = lzma_alone_stated_size(header);

    CLzmaDec dec;
    LzmaDec_Construct(&dec);
    res = allocate(&dec, header, unpacked);
    if (res != SZ_OK) return res;

    res = decode_loop(&dec, in, out, unpacked, progress);
    LzmaDec_Free(&dec, &g_lzma_alloc);
    return res;
}
