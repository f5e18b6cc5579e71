// The progress bar's fill for payloads of every size a resource can have.
#include <gtest/gtest.h>

#include "progress_bar.h"

namespace {

TEST(ProgressBar, FillUpToFourGibibytes)
{
    const uint64_t MiB = 1 << 20, GiB = MiB << 10;
    struct Case { uint64_t done, total; long full, want; };
    const Case cases[] = {
        {0, 0, 300, 0},                    // nothing to measure against
        {5, 10, 0, 0},                     // no bar
        {0, 450 * 1024, 300, 0},
        {225 * 1024, 450 * 1024, 300, 150},
        {450 * 1024, 450 * 1024, 300, 300},
        {16 * MiB, 16 * MiB, 300, 300},
        {8 * MiB, 17 * MiB, 300, 141},     // above 16 MiB the product no longer fits 32 bits
        {32 * MiB, 64 * MiB, 300, 150},
        {63 * MiB, 64 * MiB, 300, 295},
        {GiB, 2 * GiB, 300, 150},
        {3 * GiB, 4 * GiB, 300, 225},
        {4 * GiB - 1, 4 * GiB - 1, 300, 300},
        {4 * GiB, 4 * GiB, 1 << 16, 1 << 16},  // a bar wider than any screen
        {2 * GiB, 4 * GiB, 1 << 16, 1 << 15},
        {9 * MiB, 4 * MiB, 300, 300},      // more than stated: never past the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.total << " on " << c.full << " px");
        EXPECT_EQ(c.want, bar_fill(c.done, c.total, c.full));
    }
}

}  // namespace
