// Menu presentation: the dialog template prepared in memory, and the filling
// and placing of the menu when it is created.
#ifndef LOCKMERE_MENU_MENU_H
#define LOCKMERE_MENU_MENU_H

#include <windows.h>

// A fixed global block with the template IDD_SETUP_MENU and 64 spare bytes, the
// message font's face put in on Windows newer than 6.1; NULL when the template
// cannot be loaded or the block allocated. The caller frees it with GlobalFree.
HGLOBAL prepare_menu_template(HINSTANCE instance);

// Stores the system message font's face (at most 31 characters) in `face`, of 128
// characters. 1 on success; on 0 the buffer is untouched.
int get_message_font(wchar_t *face);

// WM_INITDIALOG of the menu: icon, theme, texts, place. Always 1.
INT_PTR init_setup_menu(HWND menu);

void set_item_text(HWND dialog, int control, UINT string_id);
// `window` (a rectangle of that size anywhere) centred on `reference`'s window and
// kept on the screen.
RECT centred_on(const RECT *window, HWND reference);
// Moves `window` centred on its parent, or on the screen.
void centre_window(HWND window);

// What GetVersionExW reports: 5.1 or later; later than 6.1.
bool is_xp_or_later(void);
bool is_newer_than_6_1(void);

#endif
