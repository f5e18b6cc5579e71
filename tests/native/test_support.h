// Small helpers shared by the native tests.
#ifndef LOCKMERE_TESTS_NATIVE_TEST_SUPPORT_H
#define LOCKMERE_TESTS_NATIVE_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include "LzmaDec.h"
}

#include "lzma_alone_format.h"
#include "mem_streams.h"

inline std::vector<std::uint8_t> read_all(const std::string &path)
{
    std::vector<std::uint8_t> data;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

// Deterministic bytes that LZMA cannot shrink.
inline std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> v(size);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto &b : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return v;
}

// Text-like bytes that LZMA shrinks well.
inline std::vector<std::uint8_t> prose(std::size_t size)
{
    static const char words[] = "setup menu install payload decode lockmere drive security ";
    std::vector<std::uint8_t> v(size);
    std::uint32_t x = 7;
    for (std::size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<std::uint8_t>(words[(i + (x >> 28)) % (sizeof words - 1)]);
    }
    return v;
}

struct SdkDecode {
    SRes res = SZ_OK;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    std::size_t consumed = 0;
    std::vector<std::uint8_t> out;
};

// The SDK's one-call decode of an LZMA-alone file; `room` bytes of output space
// beyond the stated size let an end marker (or its absence) show in the status.
inline SdkDecode sdk_decode(const std::vector<std::uint8_t> &file, std::size_t extra_room = 0)
{
    SdkDecode d;
    if (file.size() < LZMA_ALONE_HEADER_SIZE) { d.res = SZ_ERROR_INPUT_EOF; return d; }
    d.out.resize(static_cast<std::size_t>(lzma_alone_stated_size(file.data())) + extra_room);
    SizeT out_len = d.out.size(), in_len = file.size() - LZMA_ALONE_HEADER_SIZE;
    const ISzAlloc alloc = plain_heap();
    d.res = LzmaDecode(d.out.data(), &out_len, file.data() + LZMA_ALONE_HEADER_SIZE, &in_len, file.data(),
                       LZMA_ALONE_PROPS_SIZE,
                       extra_room ? LZMA_FINISH_ANY : LZMA_FINISH_END, &d.status, &alloc);
    d.out.resize(out_len);
    d.consumed = in_len;
    return d;
}

#endif
