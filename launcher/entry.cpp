// The process entry in place of the C runtime's start-up code: the launcher has
// no static constructors, reads no command line and leaves nothing for atexit,
// and msvcrt.dll sets itself up when it is loaded. Linked with -nostartfiles.
#include <windows.h>

extern "C" void launcher_entry(void)
{
    ExitProcess((UINT)WinMain(GetModuleHandleW(NULL), NULL, NULL, SW_SHOWDEFAULT));
}
