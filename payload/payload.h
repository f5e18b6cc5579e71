// Payload installation: the install job and the in-place decode of the payload file.
#ifndef LOCKMERE_PAYLOAD_PAYLOAD_H
#define LOCKMERE_PAYLOAD_PAYLOAD_H

#include <windows.h>

// Unpacks the MODULE resource `name` as setup.exe into a fresh folder in the
// user's temporary directory, runs it, waits for it and cleans up. Returns 1 once
// setup.exe was written and decoded (whether or not it could be started), else 0.
int install_payload(const wchar_t *name);

// Writes the MODULE resource `name` unchanged to `folder`\setup.exe; 1 on success.
// On 0 a setup.exe that this call began to write has been deleted.
int extract_payload(const wchar_t *folder, const wchar_t *name);

// Deletes `folder`\setup.exe, trying up to 30 times 100 ms apart. Always 1.
int delete_setup_with_retry(const wchar_t *folder);

// Decodes the LZMA-alone file `input` into `output`; in place (through a scratch
// file beside the input) when the two paths are the same apart from the case of
// A-Z. Non-zero on success.
int decode_file(const wchar_t *input, const wchar_t *output);

// The full path of a new, empty scratch file in the folder of the file `beside`,
// held in a process-wide buffer that the next call overwrites; NULL when none
// could be made.
const wchar_t *make_scratch_file_name(const wchar_t *beside);

#endif
