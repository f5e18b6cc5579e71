// The executable's module handle, stored once by WinMain before the menu exists
// and only read afterwards.
#ifndef LOCKMERE_COMMON_INSTANCE_H
#define LOCKMERE_COMMON_INSTANCE_H

#include <windows.h>

extern HINSTANCE g_instance;

#endif
