// The menu's command handling and the Detail-link workers.
#ifndef LOCKMERE_LAUNCHER_COMMANDS_H
#define LOCKMERE_LAUNCHER_COMMANDS_H

#include <windows.h>

// Makes the Detail links' slots usable; called once before the menu can send commands.
void init_link_slots(void);

// WM_COMMAND of the menu, by control ID alone.
void on_menu_command(WORD id, HWND menu);

// 1 once the launcher itself destroys the menu (Exit, Esc, the close box): only
// then does its WM_DESTROY end the launcher.
int menu_closing(void);

// Removes, once the menu has shown, the job folders that earlier boots left.
void clean_earlier_jobs_soon(HWND menu);
// WM_TIMER of the menu: the tries of what earlier jobs left behind.
void on_menu_timer(UINT_PTR id, HWND menu);

#endif
