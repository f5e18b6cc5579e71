// Where the launcher's libraries may come from.
#ifndef LOCKMERE_LAUNCHER_DLL_SEARCH_H
#define LOCKMERE_LAUNCHER_DLL_SEARCH_H

// Called first thing in WinMain: libraries come from the system folder only.
void restrict_dll_search(void);

#endif
