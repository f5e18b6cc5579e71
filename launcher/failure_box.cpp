// The failure box: the system's text for the error, and the path measured in the
// font the box is drawn in, against the screen it shows on.
#include "failure_box.h"

#include <stddef.h>

#include "failure_text.h"
#include "launcher_names.h"

enum { MESSAGE_CAPACITY = 1024 };

// NONCLIENTMETRICSW with iPaddedBorderWidth (WINVER 0x0600), the size Windows
// Vista and later expect; without it, the size Windows 2000 and XP expect.
enum {
    METRICS_SIZE = sizeof(NONCLIENTMETRICSW),
    METRICS_SIZE_BEFORE_VISTA = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth),
};

// The system's own text for `error` in the user's language, without the line
// breaks and blanks it ends with: no string of ours is needed.
static void system_text(DWORD error, wchar_t *text, DWORD capacity)
{
    // Some of the system's texts name a file as %1 (or more): the program is setup.exe.
    const DWORD_PTR inserts[9] = {(DWORD_PTR)kSetupName, (DWORD_PTR)kSetupName, (DWORD_PTR)kSetupName,
                                  (DWORD_PTR)kSetupName, (DWORD_PTR)kSetupName, (DWORD_PTR)kSetupName,
                                  (DWORD_PTR)kSetupName, (DWORD_PTR)kSetupName, (DWORD_PTR)kSetupName};
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    text[0] = 0;
    DWORD n = FormatMessageW(flags, NULL, error, 0, text, capacity, (va_list *)inserts);
    if (n == 0) n = FormatMessageW(flags, NULL, ERROR_GEN_FAILURE, 0, text, capacity, (va_list *)inserts);
    if (n >= capacity) n = 0;
    while (n > 0 && (text[n - 1] == L' ' || text[n - 1] == L'\r' || text[n - 1] == L'\n')) n--;
    text[n] = 0;
}

// The font message boxes are drawn in; NULL when the system does not say.
static HFONT message_font(void)
{
    NONCLIENTMETRICSW metrics;
    ZeroMemory(&metrics, sizeof metrics);
    metrics.cbSize = METRICS_SIZE;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, METRICS_SIZE, &metrics, 0)) {
        metrics.cbSize = METRICS_SIZE_BEFORE_VISTA;
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, METRICS_SIZE_BEFORE_VISTA, &metrics, 0)) return NULL;
    }
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

static long text_width(void *dc, const wchar_t *text, size_t length)
{
    SIZE size;
    // A piece that cannot be measured counts as fitting: the path then stays whole.
    if (!GetTextExtentPoint32W((HDC)dc, text, (int)length, &size)) return 0;
    // A left-to-right mark takes no room where the system draws it as it should, but
    // Wine measures it as nothing and draws it as a blank: room for a blank each, so
    // the line is not cut at the box's edge where it is drawn so.
    long width = size.cx;
    SIZE blank;
    for (size_t i = 0; i < length; i++)
        if (text[i] == 0x200E && GetTextExtentPoint32W((HDC)dc, L" ", 1, &blank)) width += blank.cx;
    return width;
}

// Half the width of the work area of the menu's monitor, where the box shows:
// room beside the lines for the icon, the margins and the frame at any DPI, and
// lines short enough to read.
static long line_width_for(HWND menu)
{
    MONITORINFO info;
    info.cbSize = sizeof info;
    const HMONITOR monitor = MonitorFromWindow(menu, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return GetSystemMetrics(SM_CXSCREEN) / 2;
    return (info.rcWork.right - info.rcWork.left) / 2;
}

void show_failure(HWND menu, const wchar_t *caption, const InstallFailure *failure)
{
    wchar_t reason[MESSAGE_CAPACITY];
    system_text(failure->error, reason, MESSAGE_CAPACITY);

    // Measured on the screen, in the message font (the DC's own font when there is none).
    HDC dc = GetDC(NULL);
    HFONT font = dc ? message_font() : NULL;
    HGDIOBJ previous = font ? SelectObject(dc, font) : NULL;
    const TextWidth width = {text_width, dc};
    wchar_t text[FAILURE_PATH_ROOM + MESSAGE_CAPACITY];
    // Result not looked at: the room holds any path shorter than MAX_PATH and any reason.
    failure_text(text, FAILURE_PATH_ROOM + MESSAGE_CAPACITY, failure->folder, reason, line_width_for(menu), &width);
    if (previous) SelectObject(dc, previous);
    if (font) DeleteObject(font);
    if (dc) ReleaseDC(NULL, dc);

    MessageBoxW(menu, text, caption, MB_OK | MB_ICONSTOP);
}
