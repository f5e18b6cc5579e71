// Process entry: the single-instance guard, the menu as a modeless dialog and
// the program's only message loop.
#include <windows.h>

#include "dll_search.h"
#include "instance.h"
#include "launcher.h"
#include "menu.h"

static INT_PTR CALLBACK menu_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return init_setup_menu(window);
    case WM_COMMAND:
        on_menu_command(LOWORD(wparam), window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    restrict_dll_search();

    // Local namespace: each logon has its own, so one launcher per user session.
    HANDLE mutex = CreateMutexW(NULL, TRUE, L"LocmerMenu_Mutex");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // A second launcher shows nothing and tells the running one nothing.
        if (mutex) CloseHandle(mutex);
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
        ShowWindow(menu, SW_SHOW);
        MSG msg;
        while (GetMessageW(&msg, NULL, 0, 0) > 0) {
            if (IsDialogMessageW(menu, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    if (mutex && mutex != INVALID_HANDLE_VALUE) CloseHandle(mutex);
    return 0;
}
