// The PE checksum: found in the headers, summed in pieces as the launcher reads
// its file, and equal to what the linker writes (the shipped exe's own field).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pe_checksum.h"
#include "test_support.h"

namespace {

uint32_t in_pieces(const std::vector<std::uint8_t> &file, size_t piece)
{
    const uint32_t field = pe_checksum_field(file.data(), file.size());
    PeChecksum c;
    pe_checksum_start(&c, field);
    for (size_t at = 0; at < file.size(); at += piece)
        pe_checksum_add(&c, file.data() + at, std::min(piece, file.size() - at));
    return pe_checksum_finish(&c);
}

TEST(PeChecksum, TheShippedExeCarriesItsOwn)
{
    const std::vector<std::uint8_t> exe = read_all(LOCKMERE_EXE);
    ASSERT_GT(exe.size(), 4096u);
    const uint32_t field = pe_checksum_field(exe.data(), exe.size());
    ASSERT_NE(0u, field);
    const uint32_t stored = pe_stored_checksum(exe.data(), field);
    EXPECT_NE(0u, stored) << "the build wrote no checksum";
    // Pieces of the size the launcher reads, of an odd size at the end, and all at once.
    for (size_t piece : {size_t(65536), size_t(2), size_t(4098), exe.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(stored, in_pieces(exe, piece));
    }
    std::vector<std::uint8_t> odd = exe;
    odd.push_back(0x5A);
    EXPECT_EQ(stored + 1 + 0x5A, in_pieces(odd, 65536)) << "a last odd byte counts as a word, and the length grows";
}

TEST(PeChecksum, DamageChangesIt)
{
    const std::vector<std::uint8_t> exe = read_all(LOCKMERE_EXE);
    ASSERT_GT(exe.size(), 4096u);
    const uint32_t stored = pe_stored_checksum(exe.data(), pe_checksum_field(exe.data(), exe.size()));
    std::vector<std::uint8_t> flipped = exe, cut = exe;
    flipped[exe.size() - 3000] ^= 0x10;
    cut.resize(exe.size() - 512);
    EXPECT_NE(stored, in_pieces(flipped, 65536));
    EXPECT_NE(stored, in_pieces(cut, 65536));
}

TEST(PeChecksum, FieldOnlyInAPeImage)
{
    std::vector<std::uint8_t> head(512, 0);
    head[0] = 'M';
    head[1] = 'Z';
    head[0x3C] = 0x80;
    std::memcpy(&head[0x80], "PE\0\0", 4);
    EXPECT_EQ(0x80u + 88u, pe_checksum_field(head.data(), head.size()));
    struct Case { const char *what; size_t at; std::uint8_t value; size_t size; };
    const Case cases[] = {
        {"no MZ", 0, 'X', 512},
        {"no PE signature", 0x81, 'X', 512},
        {"headers beyond what was read", 0, 'M', 0x80 + 88 + 3},
        {"NT headers beyond what was read", 0x3D, 0x7F, 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bad = head;
        bad[c.at] = c.value;
        EXPECT_EQ(0u, pe_checksum_field(bad.data(), c.size));
    }
}

}  // namespace
