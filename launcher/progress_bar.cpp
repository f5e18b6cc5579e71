#include "progress_bar.h"

long bar_fill(uint64_t done, uint64_t total, long full)
{
    if (total == 0 || full <= 0) return 0;
    if (done > total) done = total;
    // In 32 bits, with the total halved until done * full fits: no 64-bit
    // division to link in for a bar a few hundred pixels wide.
    const uint32_t limit = 0xFFFFFFFFu / (uint32_t)full;
    while (total > limit) {
        done >>= 1;
        total >>= 1;
    }
    return (long)((uint32_t)done * (uint32_t)full / (uint32_t)total);
}
