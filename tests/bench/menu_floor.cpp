// The floor of the launcher's start-up: the least a program can do to show the
// same menu, with the launcher's own resources linked in (its manifest, so common
// controls 6, and its dialog template with the same eleven controls) and none of
// the launcher's own work (no icon, theme call, texts, centring or template copy).
#include <windows.h>

static INT_PTR CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) DestroyWindow(window);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    HWND menu = CreateDialogParamW(instance, MAKEINTRESOURCEW(101), NULL, proc, 0);
    if (!menu) return 1;
    ShowWindow(menu, SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (IsDialogMessageW(menu, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
