// Process entry: the single-instance guard, the menu as a modeless dialog and
// the program's only message loop.
#include <windows.h>

#include "dll_search.h"
#include "instance.h"
#include "launcher_names.h"
#include "commands.h"
#include "menu.h"
#include "payload.h"
#include "progress.h"

static INT_PTR CALLBACK menu_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        clean_earlier_jobs_soon(window);
        return init_setup_menu(window);
    case WM_COMMAND:
        on_menu_command(LOWORD(wparam), window);
        return 0;
    case WM_TIMER:
        on_menu_timer(wparam, window);
        return 0;
    case WM_ENDSESSION:
        // The system ends the launcher once this returns, an install running or not.
        if (wparam) mark_what_stays();
        return 0;
    case WM_DESTROY:
        RemovePropW(window, kMenuMark);
        PostQuitMessage(0);
        return 0;
    }
    return 0;
}

static BOOL CALLBACK find_menu(HWND window, LPARAM found)
{
    if (!GetPropW(window, kMenuMark)) return TRUE;
    *(HWND *)found = window;
    return FALSE;
}

// A user who starts the launcher again thinks the first one is gone: its visible
// window (the menu, the progress window or a failure box) comes to the front.
// While the installer's own window is up, nothing of the launcher shows, and
// nothing is done.
static void bring_running_launcher_forward(void)
{
    HWND target = FindWindowW(kProgressClass, NULL);
    if (!target || !IsWindowVisible(target)) {
        HWND menu = NULL;
        EnumWindows(find_menu, (LPARAM)&menu);
        target = menu ? GetLastActivePopup(menu) : NULL;
    }
    if (!target || !IsWindowVisible(target)) return;
    if (IsIconic(target)) ShowWindow(target, SW_RESTORE);
    SetForegroundWindow(target);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    restrict_dll_search();

    // Local namespace: each logon has its own, so one launcher per user session.
    HANDLE mutex = CreateMutexW(NULL, TRUE, kMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mutex) CloseHandle(mutex);
        bring_running_launcher_forward();
        return 0;
    }

    g_instance = instance;
    init_link_slots();

    HWND menu = NULL;
    HGLOBAL block = prepare_menu_template(instance);
    if (block) {
        menu = CreateDialogIndirectParamW(instance, (LPCDLGTEMPLATEW)LockResource(block), NULL,
                                          menu_dialog_proc, 0);
        GlobalFree(block);
    }

    // Without a window nothing would ever post WM_QUIT: end as at a normal end.
    if (menu) {
        SetPropW(menu, kMenuMark, (HANDLE)1);  // result not looked at: a second start then only ends
        ShowWindow(menu, SW_SHOW);
        MSG msg;
        while (GetMessageW(&msg, NULL, 0, 0) > 0) {
            if (IsDialogMessageW(menu, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // What an installer left is tried once more and marked: the exit does not wait for it.
    end_leftovers();
    if (mutex && mutex != INVALID_HANDLE_VALUE) CloseHandle(mutex);
    return 0;
}
