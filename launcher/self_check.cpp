// A download cut short, or a bit flipped on a USB stick, must not unpack and run
// a damaged program elevated: before the first install the launcher reads its own
// file through a handle of its own and compares it with the stored checksum.
#include "self_check.h"

#include "pe_checksum.h"

enum { CHUNK = 1 << 16 };

static DWORD failed(DWORD fallback)
{
    const DWORD error = GetLastError();
    return error ? error : fallback;
}

DWORD check_own_file(void)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n == 0) return failed(ERROR_FILE_NOT_FOUND);
    if (n >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE) return failed(ERROR_OPEN_FAILED);

    unsigned char chunk[CHUNK];
    DWORD got = 0, error = 0;
    uint32_t stored = 0;
    PeChecksum sum;
    if (!ReadFile(file, chunk, CHUNK, &got, NULL)) error = failed(ERROR_READ_FAULT);
    const uint32_t field = error ? 0 : pe_checksum_field(chunk, got);
    if (!error && !field) error = ERROR_FILE_CORRUPT;
    if (!error) {
        stored = pe_stored_checksum(chunk, field);
        pe_checksum_start(&sum, field);
    }
    // A stored 0 means the build wrote none: nothing to check against.
    while (!error && stored != 0 && got > 0) {
        pe_checksum_add(&sum, chunk, got);
        if (!ReadFile(file, chunk, CHUNK, &got, NULL)) error = failed(ERROR_READ_FAULT);
    }
    CloseHandle(file);
    if (!error && stored != 0 && pe_checksum_finish(&sum) != stored) error = ERROR_FILE_CORRUPT;
    return error;
}
