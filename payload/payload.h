// Payload installation: the install job and the in-place decode of the payload file.
#ifndef LOCKMERE_PAYLOAD_PAYLOAD_H
#define LOCKMERE_PAYLOAD_PAYLOAD_H

#include <windows.h>

#include "lzma_alone.h"

// What the caller of an install job is told while it runs; either may be NULL.
struct InstallObserver {
    // After every decode step: the bytes decoded so far and the size the payload states.
    void (*decoded)(void *context, UInt64 done, UInt64 total);
    // Just before the installer is started.
    void (*starting)(void *context);
    void *context;
};

// Unpacks the MODULE resource `name` as setup.exe into a fresh folder in the
// user's temporary directory, runs it there and waits for it, answering messages
// sent to this thread meanwhile, and removes every file and folder it made.
// Returns 1 when the installer ran (whatever it returned), else 0 with the Win32
// error that ended the job in *error (ERROR_FILE_CORRUPT for a damaged payload).
// `observer` and `error` may be NULL.
int install_payload(const wchar_t *name, const InstallObserver *observer, DWORD *error);

// Decodes the LZMA-alone file at `path`, held as *file (open for reading and
// writing, with no one else allowed to write or delete it), in place through a
// scratch file beside it, telling `progress` (may be NULL) after each step.
// Returns 0 on success, with *file then a read-only handle on the decoded bytes
// that shares reading alone; else the Win32 error (ERROR_FILE_CORRUPT for a
// damaged payload), with *file the writable handle or INVALID_HANDLE_VALUE. The
// scratch file is gone either way.
DWORD decode_file(HANDLE *file, const wchar_t *path, const LzmaAloneProgress *progress);

#endif
