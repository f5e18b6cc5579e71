// A download cut short, or a bit flipped on a USB stick, must not unpack and run
// a damaged program elevated: before an install the launcher reads its own file
// through a handle of its own and compares it with the stored checksum.
#include "self_check.h"

#include "file_io.h"
#include "pe_checksum.h"

DWORD check_own_file(const LzmaAloneProgress *progress)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n == 0) return last_error_or(ERROR_FILE_NOT_FOUND);
    if (n >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE) return last_error_or(ERROR_OPEN_FAILED);

    unsigned char chunk[IO_CHUNK];
    DWORD got = 0, error = 0;
    uint32_t stored = 0;
    UInt64 read = 0;
    const DWORD size = GetFileSize(file, NULL);  // INVALID_FILE_SIZE only skews the bar
    PeChecksum sum;
    if (!ReadFile(file, chunk, IO_CHUNK, &got, NULL)) error = last_error_or(ERROR_READ_FAULT);
    const uint32_t field = error ? 0 : pe_checksum_field(chunk, got);
    if (!error && !field) error = ERROR_FILE_CORRUPT;
    if (!error) {
        stored = pe_stored_checksum(chunk, field);
        pe_checksum_start(&sum, field);
    }
    // A stored 0 means the build wrote none: nothing to check against.
    while (!error && stored != 0 && got > 0) {
        pe_checksum_add(&sum, chunk, got);
        read += got;
        if (progress) progress->step(progress->context, read, size);
        if (!ReadFile(file, chunk, IO_CHUNK, &got, NULL)) error = last_error_or(ERROR_READ_FAULT);
    }
    CloseHandle(file);
    if (!error && stored != 0 && pe_checksum_finish(&sum) != stored) error = ERROR_FILE_CORRUPT;
    return error;
}

DWORD verify_own_file(OwnFileVerdict *verdict, const LzmaAloneProgress *progress)
{
    if (verdict->settled) return verdict->result;
    const DWORD result = check_own_file(progress);
    if (result == 0 || result == ERROR_FILE_CORRUPT) {
        verdict->settled = 1;
        verdict->result = result;
    }
    return result;
}
