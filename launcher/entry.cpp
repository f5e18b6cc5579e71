// The process entry in place of the C runtime's start-up code: the launcher has
// no static constructors, reads its command line itself (GetCommandLineW, in
// WinMain) and leaves nothing for atexit,
// and msvcrt.dll sets itself up when it is loaded. Linked with -nostartfiles.
#include <windows.h>

extern "C" void launcher_entry(void)
{
    ExitProcess((UINT)WinMain(GetModuleHandleW(NULL), NULL, NULL, SW_SHOWDEFAULT));
}
