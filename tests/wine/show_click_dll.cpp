// Loaded into a running launcher by the test driver (inject_library): the moment
// the launcher shows its menu again (ShowWindow with SW_SHOW, through the import
// table), a click on the menu's Exit button is posted, as from a user who clicks
// the instant the menu is back. Once: later shows are left alone.
#include <windows.h>

#include "iat_hook.h"
#include "launcher_names.h"

typedef BOOL(WINAPI *ShowWindowFn)(HWND, int);
static ShowWindowFn g_real;
static LONG g_clicked;

static BOOL WINAPI show_and_click(HWND window, int how)
{
    const BOOL was_visible = g_real(window, how);
    if (how == SW_SHOW && GetPropW(window, kMenuMark) && !InterlockedExchange(&g_clicked, 1))
        PostMessageW(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
    return was_visible;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_real = (ShowWindowFn)hook_import("user32.dll", "ShowWindow", (void *)show_and_click);
        return g_real != NULL;
    }
    return TRUE;
}
