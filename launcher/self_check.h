// The launcher's own file against the checksum its headers store.
#ifndef LOCKMERE_LAUNCHER_SELF_CHECK_H
#define LOCKMERE_LAUNCHER_SELF_CHECK_H

#include <windows.h>

#include "lzma_alone.h"

// 0 when the file matches, or stores no checksum (0); ERROR_FILE_CORRUPT when it
// does not match; else the error that kept it from being read. `progress` (may be
// NULL) is told the bytes read so far and the file's size after every read.
DWORD check_own_file(const LzmaAloneProgress *progress);

// What the checks so far have settled about the file: nothing yet, or that it is
// good or damaged.
struct OwnFileVerdict {
    int settled;
    DWORD result;
};

// The settled result; else the file is checked now. Only a match or a mismatch
// settles it: a file that could not be read (a scanner holding it for a moment,
// a flaky USB stick) is checked again next time.
DWORD verify_own_file(OwnFileVerdict *verdict, const LzmaAloneProgress *progress);

#endif
