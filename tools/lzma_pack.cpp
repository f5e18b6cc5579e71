#include "lzma_pack.h"
#include "mem_streams.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include "LzmaEnc.h"
}

namespace {

void *sdk_alloc(void *, size_t size) { return size ? std::malloc(size) : nullptr; }
void sdk_free(void *, void *block) { std::free(block); }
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
    props.writeEndMark = 0;
    props.numThreads = 1;

    CLzmaEncHandle enc = LzmaEnc_Create(&g_alloc);
    if (!enc) return SZ_ERROR_MEM;

    SRes res = LzmaEnc_SetProps(enc, &props);
    Byte coded[LZMA_PROPS_SIZE];
    SizeT coded_size = sizeof coded;
    if (res == SZ_OK) res = LzmaEnc_WriteProperties(enc, coded, &coded_size);

    // The header is ours, from the fixed parameters; the encoder must agree with it.
    std::uint8_t header[PACK_HEADER_SIZE];
    header[0] = PACK_PROPERTIES;
    for (int i = 0; i < 4; i++) header[1 + i] = static_cast<std::uint8_t>(PACK_DICTIONARY_SIZE >> (8 * i));
    for (int i = 0; i < 8; i++) header[5 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (8 * i));
    if (res == SZ_OK && (coded_size != LZMA_PROPS_SIZE || std::memcmp(coded, header, LZMA_PROPS_SIZE) != 0))
        res = SZ_ERROR_PARAM;

    if (res == SZ_OK) {
        MemInStream in(data, size);
        MemOutStream o;
        o.data.assign(header, header + PACK_HEADER_SIZE);
        res = LzmaEnc_Encode(enc, &o.vt, &in.vt, nullptr, &g_alloc, &g_alloc);
        out->swap(o.data);
    }
    LzmaEnc_Destroy(enc, &g_alloc, &g_alloc);
    if (res != SZ_OK) out->clear();
    return res;
}
