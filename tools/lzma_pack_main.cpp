// lzma_pack INPUT OUTPUT: packs an installer program as a MODULE payload.
#include "lzma_pack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// Appends the file to `data` in pieces of up to 64 KiB. Returns 0 when it cannot be opened or a
// read fails; after a failed read `data` still holds the pieces before it.
static int read_file(const char *path, std::vector<std::uint8_t> *data)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f) return 0;
    std::uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
    int ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Ends with 2 for wrong usage, 1 when reading, packing or writing fails, and 0 once the payload is
// written and closed.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lzma_pack INPUT OUTPUT\n");
        return 2;
    }
    std::vector<std::uint8_t> program;
    if (!read_file(argv[1], &program)) {
        std::fprintf(stderr, "lzma_pack: cannot read installer '%s': %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // An empty file reads without error, so it has to be refused separately.
    if (program.empty()) {
        std::fprintf(stderr, "lzma_pack: installer '%s' is empty\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> packed;
    int res = lzma_alone_pack(program.data(), program.size(), &packed);
    if (res != 0) {
        std::fprintf(stderr, "lzma_pack: encoder failed with code %d\n", res);
        return 1;
    }
    std::FILE *f = std::fopen(argv[2], "wb");
    int ok = f && std::fwrite(packed.data(), 1, packed.size(), f) == packed.size();
    // Buffered bytes may reach the disk only in fclose, so its failure counts as a failed write
    // too.
    if (f && std::fclose(f) != 0) ok = 0;
    if (!ok) {
        std::fprintf(stderr, "lzma_pack: cannot write '%s'\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
