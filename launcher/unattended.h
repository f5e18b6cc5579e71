// What the command line asks for besides the menu: an install without it, the
// installers extracted, the usage box, and the box for a caller that may not
// steer the launcher.
#ifndef LOCKMERE_LAUNCHER_UNATTENDED_H
#define LOCKMERE_LAUNCHER_UNATTENDED_H

#include <windows.h>

#include "command_line.h"

// Whether the launcher's window station is one a user sees (not a service's, not session 0's).
int station_is_visible(void);

// A box over nothing with the string `id` (IDS_USAGE, IDS_ELEVATION_REQUIRED).
void show_text_box(UINT id, UINT icon);

// Installs the payload `payload` (CommandPayload) as its button in the hidden
// `menu` would, showing what `ui` (CommandUi) allows, with `tail` for the
// installer (NULL: none). Returns the installer's exit code, or the error that
// kept it from running.
DWORD install_unattended(HWND menu, int payload, int ui, const wchar_t *tail);

// /extract=: the self-check, then both installers into `dir`; 0 or the error.
DWORD extract_unattended(const wchar_t *dir);

#endif
