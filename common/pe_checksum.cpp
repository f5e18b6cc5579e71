#include "pe_checksum.h"

#include <string.h>

static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint32_t pe_checksum_field(const unsigned char *head, size_t size)
{
    if (size < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
    const uint32_t nt = le32(head + 0x3C);
    // "PE\0\0", the 20-byte file header, then the optional header with CheckSum at 64.
    const uint32_t field = nt + 4 + 20 + 64;
    if (nt > size || field + 4 > size) return 0;
    if (head[nt] != 'P' || head[nt + 1] != 'E' || head[nt + 2] || head[nt + 3]) return 0;
    return field;
}

uint32_t pe_stored_checksum(const unsigned char *head, uint32_t field)
{
    return le32(head + field);
}

void pe_checksum_start(PeChecksum *c, uint32_t field)
{
    c->sum = 0;
    c->length = 0;
    c->field = field;
}

// The 16-bit words of `n` bytes (n even) summed two at a time: a 32-bit word is
// its high half times 65536 plus its low half, and 65536 counts as 1 once the
// sum is folded, so the folded total is the same.
static uint64_t sum_words(const unsigned char *bytes, size_t n)
{
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        uint32_t word;  // one load where the file's byte order is the machine's
        memcpy(&word, bytes + i, 4);
        sum += word;
#else
        sum += le32(bytes + i);
#endif
    }
    if (i < n) sum += (uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8;
    return sum;
}

static uint32_t fold(uint64_t sum)
{
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint32_t)sum;
}

void pe_checksum_add(PeChecksum *c, const unsigned char *bytes, size_t size)
{
    // The words around the CheckSum field are taken one by one (the field's own
    // count as zero), and so is an odd last byte; the rest in wide steps.
    // Pieces start at even offsets: the window starts at one too.
    const uint64_t start = c->length, lo = (c->field >= 4 ? c->field - 4 : 0) & ~(uint64_t)1,
                   hi = (uint64_t)c->field + 8;
    uint64_t sum = c->sum;
    size_t i = 0;
    while (i < size) {
        const uint64_t at = start + i;
        size_t run = size - i;
        if (at < lo && at + run > lo) run = (size_t)(lo - at);
        if (at >= lo && at < hi) {
            if (!(at >= c->field && at < (uint64_t)c->field + 4))
                sum += bytes[i] | (i + 1 < size ? (uint32_t)bytes[i + 1] << 8 : 0);
            i += 2;
            continue;
        }
        run &= ~(size_t)1;
        if (run == 0) {  // the odd last byte
            sum += bytes[i];
            i++;
            continue;
        }
        sum += sum_words(bytes + i, run);
        i += run;
    }
    c->sum = fold(sum);
    c->length += size;
}

uint32_t pe_checksum_finish(const PeChecksum *c)
{
    return fold(c->sum) + (uint32_t)c->length;
}
