// While an install runs, the launcher's windows answer themselves what would
// otherwise start a modal loop in the default handling.
#ifndef LOCKMERE_LAUNCHER_NO_MODAL_H
#define LOCKMERE_LAUNCHER_NO_MODAL_H

#include <windows.h>

// 1 for a message that the launcher's windows answer themselves, with 0, while an
// install runs: what the default handling would turn into a modal loop (a move or
// size loop, a menu loop, the tracking of a caption button, the context help's
// mode), a show of the hidden menu (minimise, restore) or a close of a control, or
// input that starts any of those.
int answered_during_install(UINT message);

// From the hiding of the menu until just before it shows again: the menu's controls
// then answer those messages themselves (their window procedures are taken over
// and given back), and the menu's dialog procedure and the progress window's
// procedure ask install_running. The menu answers its own in its dialog procedure.
void begin_install_guard(HWND menu);
void end_install_guard(void);
int install_running(void);

#endif
