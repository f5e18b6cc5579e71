// The progress window of an install: shown when unpacking takes long enough for a
// user to wonder, centred where the menu was, with the menu's title and icon and a
// bar of the bytes decoded. It takes no input and is painted from the install
// job's progress callback, on the UI thread that runs the job.
#ifndef LOCKMERE_LAUNCHER_PROGRESS_H
#define LOCKMERE_LAUNCHER_PROGRESS_H

#include <windows.h>

#include "payload.h"

// The window class, by which a second launcher finds the window.
extern const wchar_t kProgressClass[];

struct Progress {
    HWND menu;    // the owner: its title, icon and place
    HWND window;  // NULL until shown
    DWORD started;
    UInt64 done, total;
    LONG painted;  // width of the bar's filled part when last painted
};

// Starts timing an install for the hidden `menu`; shows nothing yet.
void progress_begin(Progress *p, HWND menu);
// The observer for install_payload, with `p` as its context.
InstallObserver progress_observer(Progress *p);
// Closes the window, if it was shown.
void progress_end(Progress *p);

#endif
