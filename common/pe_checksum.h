// The checksum of a PE file as the system's CheckSumMappedFile computes it: the
// file summed as 16-bit little-endian words with the carries folded back in, its
// own CheckSum field taken as zero, plus the file's length. Portable: the build
// writes it, the launcher checks its own file with it, the tests recompute it.
#ifndef LOCKMERE_COMMON_PE_CHECKSUM_H
#define LOCKMERE_COMMON_PE_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

// The file offset of the CheckSum field, found in the file's first `size` bytes;
// 0 when they are not the headers of a PE image.
uint32_t pe_checksum_field(const unsigned char *head, size_t size);

// The field's value as the headers in `head` store it (`field` from pe_checksum_field).
uint32_t pe_stored_checksum(const unsigned char *head, uint32_t field);

struct PeChecksum {
    uint32_t sum;
    uint64_t length;
    uint32_t field;
};

void pe_checksum_start(PeChecksum *c, uint32_t field);
// The next `size` bytes of the file; every piece but the last has an even size.
void pe_checksum_add(PeChecksum *c, const unsigned char *bytes, size_t size);
uint32_t pe_checksum_finish(const PeChecksum *c);

#endif
