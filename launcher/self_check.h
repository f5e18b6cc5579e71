// The launcher's own file against the checksum its headers store.
#ifndef LOCKMERE_LAUNCHER_SELF_CHECK_H
#define LOCKMERE_LAUNCHER_SELF_CHECK_H

#include <windows.h>

// 0 when the file matches, or stores no checksum (0); ERROR_FILE_CORRUPT when it
// does not match; else the error that kept it from being read.
DWORD check_own_file(void);

#endif
