// The SDK encoder in the forms our packer never writes: with an end marker or
// without, any lc, lp, pb and dictionary, and any size stated in the header
// (kLzmaAloneSizeNotStated: none).
#ifndef LOCKMERE_TESTS_SUPPORT_PACK_WITH_MARKER_H
#define LOCKMERE_TESTS_SUPPORT_PACK_WITH_MARKER_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lzma_alone_format.h"
#include "mem_streams.h"

extern "C" {
#include "LzmaEnc.h"
}

struct SdkPackOptions {
    std::uint32_t dict = 1u << 16;
    int lc = 3, lp = 0, pb = 2;
    bool end_marker = true;
};

// An empty vector when the encoder fails.
inline std::vector<std::uint8_t> sdk_pack(const std::vector<std::uint8_t> &data, std::uint64_t stated,
                                          const SdkPackOptions &o)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.dictSize = o.dict;
    props.lc = o.lc;
    props.lp = o.lp;
    props.pb = o.pb;
    props.writeEndMark = o.end_marker;
    std::vector<std::uint8_t> out(LZMA_ALONE_HEADER_SIZE + data.size() + data.size() / 2 + 1024);
    SizeT dest = out.size() - LZMA_ALONE_HEADER_SIZE, props_size = LZMA_ALONE_PROPS_SIZE;
    const ISzAlloc alloc = plain_heap();
    if (LzmaEncode(out.data() + LZMA_ALONE_HEADER_SIZE, &dest, data.data(), data.size(), &props, out.data(),
                   &props_size, o.end_marker, nullptr, &alloc, &alloc) != SZ_OK)
        return {};
    lzma_alone_set_stated_size(out.data(), stated);
    out.resize(LZMA_ALONE_HEADER_SIZE + dest);
    return out;
}

inline std::vector<std::uint8_t> pack_with_marker(const std::vector<std::uint8_t> &data, std::uint64_t stated,
                                                  std::uint32_t dict = 1u << 16)
{
    SdkPackOptions o;
    o.dict = dict;
    return sdk_pack(data, stated, o);
}

#endif
