// The NT form of a Win32 path, as NtCreateFile takes it. Needs nothing of Win32.
#ifndef LOCKMERE_PAYLOAD_NT_PATH_H
#define LOCKMERE_PAYLOAD_NT_PATH_H

#include <stddef.h>
#include <wchar.h>

// Writes the NT path of the full Win32 path `path` into `out`:
//   a drive path (C:\dir) gets \??\ before it;
//   a UNC path (\\server\share\dir) becomes \??\UNC\server\share\dir;
//   a local device path (\\?\C:\dir, \\.\C:\dir, \\?\UNC\server\share, \\?\Volume{...})
//   has its four-character prefix replaced by \??\.
// Returns 1 when it fit; 0 when it did not, or when `path` is not a full path.
int nt_path_of(const wchar_t *path, wchar_t *out, size_t capacity);

#endif
