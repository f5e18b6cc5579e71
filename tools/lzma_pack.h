// Packs an installer program as an LZMA-alone payload: the 13-byte header
// (properties 0x5D, a 16 MiB dictionary, the true unpacked size) followed by
// the LZMA stream without an end marker.
#ifndef LOCKMERE_TOOLS_LZMA_PACK_H
#define LOCKMERE_TOOLS_LZMA_PACK_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum {
    PACK_LC = 3,
    PACK_LP = 0,
    PACK_PB = 2,
    PACK_PROPERTIES = (PACK_PB * 5 + PACK_LP) * 9 + PACK_LC,  // 0x5D
    PACK_DICTIONARY_SIZE = 1 << 24,
};

// Returns the SDK's result code (0 on success); `out` receives the whole payload.
int lzma_alone_pack(const std::uint8_t *data, std::size_t size, std::vector<std::uint8_t> *out);

#endif
