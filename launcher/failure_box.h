// The box that says why an install could not even start its installer.
#ifndef LOCKMERE_LAUNCHER_FAILURE_BOX_H
#define LOCKMERE_LAUNCHER_FAILURE_BOX_H

#include <windows.h>

#include "payload.h"

// A box over the menu, titled `caption`, with the stop icon: the temporary
// directory's path first when the error concerns it, in lines that fit the
// screen of the menu's monitor, then the system's own text for the error.
void show_failure(HWND menu, const wchar_t *caption, const InstallFailure *failure);

#endif
