// The PE checksum: found in the headers, summed in pieces as the launcher reads
// its file, and equal to what the linker writes (the shipped exe's own field).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pe_checksum.h"
#include "test_support.h"

namespace {

// The file summed in pieces of `piece` bytes, as the launcher reads it, with the
// CheckSum field at `field`.
uint32_t in_pieces_at(const std::vector<std::uint8_t> &file, uint32_t field, size_t piece)
{
    PeChecksum c;
    pe_checksum_start(&c, field);
    for (size_t at = 0; at < file.size(); at += piece)
        pe_checksum_add(&c, file.data() + at, std::min(piece, file.size() - at));
    return pe_checksum_finish(&c);
}

uint32_t in_pieces(const std::vector<std::uint8_t> &file, size_t piece)
{
    return in_pieces_at(file, pe_checksum_field(file.data(), file.size()), piece);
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

// The checksum one 16-bit word at a time, as the launcher first summed it: what
// the wide sum must agree with.
uint32_t word_by_word(const std::vector<std::uint8_t> &file, uint32_t field)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i >= field && i < (size_t)field + 4) continue;
        sum += file[i] | (i + 1 < file.size() ? (uint32_t)file[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return ((sum & 0xFFFF) + (sum >> 16)) + (uint32_t)file.size();
}

TEST(PeChecksum, WideSumAgreesWithTheWordByWordSum)
{
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 300; round++) {
        // Random sizes (odd ones too), pieces of even sizes, the field anywhere (odd too),
        // and runs of 0xFF that carry.
        std::vector<std::uint8_t> file(next() % 70000 + 1);
        const bool carries = round % 3 == 0;
        for (auto &b : file) b = carries ? 0xFF - (next() >> 29 == 0) : (std::uint8_t)(next() >> 24);
        const uint32_t field = round % 5 == 0 ? (uint32_t)file.size() + 100 : next() % (uint32_t)file.size();
        const size_t piece = 2 * (next() % 40000 + 1);
        SCOPED_TRACE(testing::Message() << file.size() << " bytes, field at " << field << ", pieces of " << piece);
        ASSERT_EQ(word_by_word(file, field), in_pieces_at(file, field, piece));
    }
    for (const char *path : {LOCKMERE_EXE, LOCKMERE_MAIN_PROGRAM, LOCKMERE_SERVICE_PROGRAM}) {
        SCOPED_TRACE(path);
        const std::vector<std::uint8_t> exe = read_all(path);
        ASSERT_FALSE(exe.empty());
        const uint32_t field = pe_checksum_field(exe.data(), exe.size());
        EXPECT_EQ(word_by_word(exe, field), in_pieces_at(exe, field, 65536));
    }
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
