/*
 * Encodes a block of memory with the LZMA SDK and puts a header built from the fixed PACK_ values
 * in front of the stream. The properties the encoder reports are compared with that header before
 * the output is allocated, and encoding runs only while the result code is still SZ_OK. The caller
 * gets that code back, with an empty vector on failure instead of a partial payload.
 */
#include "lzma_pack.h"

#include "lzma_alone_format.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include "LzmaEnc.h"
}

namespace {

void *sdk_alloc(ISzAllocPtr, size_t size) { return size ? std::malloc(size) : nullptr; }
void sdk_free(ISzAllocPtr, void *block) { std::free(block); }
ISzAlloc g_alloc = {sdk_alloc, sdk_free};

}  // namespace

int lzma_alone_pack(const std::uint8_t *data, std::size_t size, std::vector<std::uint8_t> *out)
{
    out->clear();

    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    props.dictSize = PACK_DICTIONARY_SIZE;
    props.lc = PACK_LC;
    props.lp = PACK_LP;
    props.pb = PACK_PB;
    // With no marker in the stream, a decoder has to find the end from the size in the header.
    props.writeEndMark = 0;
    props.numThreads = 1;

    CLzmaEncHandle enc = LzmaEnc_Create(&g_alloc);
    if (!enc) return SZ_ERROR_MEM;

    SRes res = LzmaEnc_SetProps(enc, &props);
    Byte coded[LZMA_PROPS_SIZE];
    SizeT coded_size = sizeof coded;
    if (res == SZ_OK) res = LzmaEnc_WriteProperties(enc, coded, &coded_size);

    // The header is ours, from the fixed parameters; the encoder must agree with it.
    std::uint8_t header[LZMA_ALONE_HEADER_SIZE];
    header[0] = PACK_PROPERTIES;
    // Least significant byte first: 1 << 24 is stored as 00 00 00 01.
    for (int i = 0; i < 4; i++) header[1 + i] = static_cast<std::uint8_t>(PACK_DICTIONARY_SIZE >> (8 * i));
    lzma_alone_set_stated_size(header, size);
    if (res == SZ_OK && (coded_size != LZMA_PROPS_SIZE || std::memcmp(coded, header, LZMA_PROPS_SIZE) != 0))
        res = SZ_ERROR_PARAM;

    if (res == SZ_OK) {
        // Incompressible input grows by about a thousandth; this is room enough.
        out->assign(LZMA_ALONE_HEADER_SIZE + size + size / 16 + 4096, 0);
        std::memcpy(out->data(), header, LZMA_ALONE_HEADER_SIZE);
        SizeT stream_size = out->size() - LZMA_ALONE_HEADER_SIZE;
        // stream_size goes in as the room after the header and comes back as the length written,
        // to which the vector is then cut.
        res = LzmaEnc_MemEncode(enc, out->data() + LZMA_ALONE_HEADER_SIZE, &stream_size, data, size, 0, nullptr,
                                &g_alloc, &g_alloc);
        out->resize(LZMA_ALONE_HEADER_SIZE + stream_size);
    }
    LzmaEnc_Destroy(enc, &g_alloc, &g_alloc);
    if (res != SZ_OK) out->clear();
    return res;
}
