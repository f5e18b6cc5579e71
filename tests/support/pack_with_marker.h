// The SDK encoder in the form our packer never writes: with an end marker, any
// dictionary, and any size stated in the header (kLzmaAloneSizeNotStated: none).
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

// An empty vector when the encoder fails.
inline std::vector<std::uint8_t> pack_with_marker(const std::vector<std::uint8_t> &data, std::uint64_t stated,
                                                  std::uint32_t dict = 1u << 16)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.dictSize = dict;
    props.writeEndMark = 1;
    std::vector<std::uint8_t> out(LZMA_ALONE_HEADER_SIZE + data.size() + data.size() / 2 + 1024);
    SizeT dest = out.size() - LZMA_ALONE_HEADER_SIZE, props_size = LZMA_ALONE_PROPS_SIZE;
    const ISzAlloc alloc = plain_heap();
    if (LzmaEncode(out.data() + LZMA_ALONE_HEADER_SIZE, &dest, data.data(), data.size(), &props, out.data(),
                   &props_size, 1, nullptr, &alloc, &alloc) != SZ_OK)
        return {};
    lzma_alone_set_stated_size(out.data(), stated);
    out.resize(LZMA_ALONE_HEADER_SIZE + dest);
    return out;
}

#endif
