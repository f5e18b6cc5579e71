// The payload packer: LZMA-alone with the fixed header, no end marker, and a
// stream that decodes back to the very bytes given.
#include <gtest/gtest.h>

#include "lzma_pack.h"
#include "test_support.h"

namespace {

struct PackCase {
    const char *what;
    std::vector<std::uint8_t> data;
};

std::vector<PackCase> pack_cases()
{
    return {{"empty", {}},
            {"one byte", {0x4d}},
            {"4 MB of noise", noise(4u << 20, 1)},
            {"300 KB of prose", prose(300 * 1024)}};
}

TEST(Packer, HeaderRoundTripAndNoEndMarker)
{
    for (const PackCase &c : pack_cases()) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> packed;
        ASSERT_EQ(0, lzma_alone_pack(c.data.data(), c.data.size(), &packed));
        ASSERT_GE(packed.size(), 13u);

        EXPECT_EQ(0x5D, packed[0]);
        std::uint32_t dict = packed[1] | packed[2] << 8 | packed[3] << 16 | std::uint32_t(packed[4]) << 24;
        EXPECT_EQ(16777216u, dict);
        EXPECT_EQ(c.data.size(), lzma_alone_stated_size(packed.data()));

        // Exactly the stated size, from a stream that ends at the file's last byte.
        SdkDecode exact = sdk_decode(packed);
        ASSERT_EQ(SZ_OK, exact.res);
        EXPECT_EQ(packed.size() - LZMA_ALONE_HEADER_SIZE, exact.consumed);
        EXPECT_TRUE(exact.out == c.data);

        // Asked for more than stated, a stream with an end marker would say so; ours
        // runs out of input instead.
        SdkDecode more = sdk_decode(packed, 16);
        EXPECT_NE(LZMA_STATUS_FINISHED_WITH_MARK, more.status);
        EXPECT_EQ(c.data.size(), more.out.size());
    }
}

}  // namespace
