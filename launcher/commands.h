// The menu's command handling and the Detail-link workers.
#ifndef LOCKMERE_LAUNCHER_COMMANDS_H
#define LOCKMERE_LAUNCHER_COMMANDS_H

#include <windows.h>

// Makes the two link slots usable; called once before the menu can send commands.
void init_link_slots(void);

// WM_COMMAND of the menu, by control ID alone.
void on_menu_command(WORD id, HWND menu);

// Removes, once the menu has shown, the job folders that earlier boots left.
void clean_earlier_jobs_soon(HWND menu);
// WM_TIMER of the menu: the tries of what earlier jobs left behind.
void on_menu_timer(UINT_PTR id, HWND menu);

// Start routine of a Detail-link worker; the argument is the link number, 0 or 1.
unsigned __stdcall open_detail_link(void *link);

#endif
