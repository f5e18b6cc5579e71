// The progress window of an install: shown when the check of the launcher's own
// file and the unpacking take long enough for a user to wonder, centred where the
// menu was, titled with the install button's caption, with the menu's icon and a
// bar of the bytes checked and decoded. It takes no input and is painted from the
// check's and the install job's progress callbacks, on the UI thread that runs them.
#ifndef LOCKMERE_LAUNCHER_PROGRESS_H
#define LOCKMERE_LAUNCHER_PROGRESS_H

#include <windows.h>

#include "launcher_names.h"
#include "payload.h"

struct Progress {
    HWND menu;            // the owner: its icon and place
    const wchar_t *title;  // the caption of the install button clicked
    HWND window;          // NULL until shown
    DWORD started;
    UInt64 checked, check_size;   // the launcher's own file: bytes read, size
    UInt64 decoded, unpack_size;  // the payload: bytes written, the size it states
    LONG bar_width;  // the bar's width inside its edge when last painted
    LONG painted;    // width of the bar's filled part when last painted
    DWORD repainted;  // when the window was last brought up to date
    int hidden;       // never shown (an install with /quiet); set after progress_begin
};

// Starts timing an install for the hidden `menu` at the click; shows nothing yet.
// `unpack_size` is the size that the payload states (payload_stated_size).
void progress_begin(Progress *p, HWND menu, const wchar_t *title, UInt64 unpack_size);
// The observer for verify_own_file, with `p` as its context; it also answers
// the messages sent to this thread meanwhile.
LzmaAloneProgress progress_check_observer(Progress *p);
// The observer for install_payload, with `p` as its context.
InstallObserver progress_observer(Progress *p);
// Closes the window, if it was shown.
void progress_end(Progress *p);

#endif
