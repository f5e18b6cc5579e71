// The peer of the launcher's start-up benchmark: the least a dialog program of the
// same toolchain does, a dialog of the menu's size from a template in memory.
#include <windows.h>

static INT_PTR CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) EndDialog(window, 0);
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    struct {
        DLGTEMPLATE header;
        WORD menu, cls, title;
    } tpl = {};
    tpl.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME | DS_CENTER;
    tpl.header.cx = 394;
    tpl.header.cy = 206;
    return (int)DialogBoxIndirectParamW(instance, &tpl.header, NULL, proc, 0);
}
