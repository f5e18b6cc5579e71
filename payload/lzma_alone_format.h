// The LZMA-alone layout, shared by the decoder, the packer, the tests and the
// benchmarks: 13 bytes of header, then the raw LZMA stream.
//   byte 0       properties: (pb * 5 + lp) * 9 + lc
//   bytes 1-4    dictionary size, little-endian
//   bytes 5-12   unpacked size, little-endian; all ones when it is not stated
#ifndef LOCKMERE_PAYLOAD_LZMA_ALONE_FORMAT_H
#define LOCKMERE_PAYLOAD_LZMA_ALONE_FORMAT_H

#include <stddef.h>
#include <stdint.h>

enum {
    LZMA_ALONE_PROPS_SIZE = 5,  // what LzmaDec_Allocate reads: properties and dictionary
    LZMA_ALONE_DICTIONARY_AT = 1,
    LZMA_ALONE_SIZE_AT = 5,
    LZMA_ALONE_HEADER_SIZE = 13,
    // The least dictionary the SDK's decoder takes a smaller dictionary size for.
    LZMA_ALONE_DICTIONARY_MIN = 1 << 12,
};

static const uint64_t kLzmaAloneSizeNotStated = ~(uint64_t)0;

// A little-endian field of `bytes` bytes at `at` in the header.
static inline uint64_t lzma_alone_field(const unsigned char *header, int at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) value |= (uint64_t)header[at + i] << (8 * i);
    return value;
}

static inline void lzma_alone_set_field(unsigned char *header, int at, int bytes, uint64_t value)
{
    for (int i = 0; i < bytes; i++) header[at + i] = (unsigned char)(value >> (8 * i));
}

static inline uint32_t lzma_alone_dictionary_size(const unsigned char *header)
{
    return (uint32_t)lzma_alone_field(header, LZMA_ALONE_DICTIONARY_AT, 4);
}

static inline void lzma_alone_set_dictionary_size(unsigned char *header, uint32_t size)
{
    lzma_alone_set_field(header, LZMA_ALONE_DICTIONARY_AT, 4, size);
}

static inline uint64_t lzma_alone_stated_size(const unsigned char *header)
{
    return lzma_alone_field(header, LZMA_ALONE_SIZE_AT, 8);
}

static inline void lzma_alone_set_stated_size(unsigned char *header, uint64_t size)
{
    lzma_alone_set_field(header, LZMA_ALONE_SIZE_AT, 8, size);
}

// The dictionary that the SDK's LzmaDec_Allocate (7-Zip 25 and 26) takes for a
// dictionary size field: at least 4 KiB, rounded up to 4 KiB, to 1 MiB from 4 MiB
// on and to 4 MiB from 1 GiB on, in size_t; where the rounding wraps (a 32-bit
// size_t near 4 GiB) the size itself.
static inline size_t lzma_alone_sdk_dictionary_bytes(uint32_t field)
{
    const uint32_t size = field < (uint32_t)LZMA_ALONE_DICTIONARY_MIN ? (uint32_t)LZMA_ALONE_DICTIONARY_MIN : field;
    size_t mask = ((size_t)1 << 12) - 1;
    if (size >= (uint32_t)1 << 30) mask = ((size_t)1 << 22) - 1;
    else if (size >= (uint32_t)1 << 22) mask = ((size_t)1 << 20) - 1;
    const size_t rounded = ((size_t)size + mask) & ~mask;
    return rounded < size ? (size_t)size : rounded;
}

// What the SDK's LzmaDec (7-Zip 25 and 26) allocates besides the dictionary:
// 1984 + (768 << (lc + lp)) probabilities of 16 bits each.
static inline size_t lzma_alone_probabilities_bytes(unsigned lc, unsigned lp)
{
    return (1984 + ((size_t)768 << (lc + lp))) * 2;
}

#endif
