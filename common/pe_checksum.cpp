#include "pe_checksum.h"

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

void pe_checksum_add(PeChecksum *c, const unsigned char *bytes, size_t size)
{
    for (size_t i = 0; i < size; i += 2) {
        const uint64_t at = c->length + i;
        if (at >= c->field && at < (uint64_t)c->field + 4) continue;
        const uint32_t word = bytes[i] | (i + 1 < size ? (uint32_t)bytes[i + 1] << 8 : 0);
        c->sum += word;
        c->sum = (c->sum & 0xFFFF) + (c->sum >> 16);
    }
    c->length += size;
}

uint32_t pe_checksum_finish(const PeChecksum *c)
{
    const uint32_t folded = (c->sum & 0xFFFF) + (c->sum >> 16);
    return folded + (uint32_t)c->length;
}
