// make_corpus DIR: seed inputs for decode_fuzz, made by our packer and by the SDK
// encoder with an end marker, with tiny and large dictionaries, the widest
// literal contexts, and a stream that runs past the driver's first 64 KiB read.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lzma_pack.h"
#include "pack_with_marker.h"

namespace {

typedef std::vector<std::uint8_t> Bytes;

void put(const std::string &dir, const char *name, const Bytes &b)
{
    std::FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) { std::perror(name); std::exit(1); }
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

Bytes sample(size_t n, unsigned seed, bool text)
{
    Bytes v(n);
    unsigned x = seed;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        v[i] = text ? static_cast<std::uint8_t>("setup menu lockmere "[(x >> 16) % 20]) : static_cast<std::uint8_t>(x >> 24);
    }
    return v;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    Bytes p;
    lzma_alone_pack(nullptr, 0, &p);
    put(dir, "packed-empty", p);
    lzma_alone_pack(sample(1, 1, false).data(), 1, &p);
    put(dir, "packed-one-byte", p);
    Bytes text = sample(3000, 2, true), noise = sample(1500, 3, false);
    lzma_alone_pack(text.data(), text.size(), &p);
    put(dir, "packed-text", p);
    lzma_alone_pack(noise.data(), noise.size(), &p);
    put(dir, "packed-noise", p);
    put(dir, "marker-unknown-size-tiny-dict", pack_with_marker(text, kLzmaAloneSizeNotStated, 4096));
    put(dir, "marker-known-size-large-dict", pack_with_marker(noise, noise.size(), 1u << 24));
    Bytes small_field = pack_with_marker(text, text.size(), 4096);
    for (int i = 1; i <= 4; i++) small_field[i] = 0;  // taken as 4096
    put(dir, "marker-dict-field-zero", small_field);
    SdkPackOptions widest;
    widest.lc = 8;
    widest.lp = 4;
    widest.pb = 4;
    put(dir, "marker-lc8-lp4-pb4", sdk_pack(text, text.size(), widest));
    Bytes long_noise = sample(70000, 4, false);
    lzma_alone_pack(long_noise.data(), long_noise.size(), &p);
    put(dir, "packed-noise-past-first-read", p);
    return 0;
}
