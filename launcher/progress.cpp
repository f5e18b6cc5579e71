// The progress window: shown late, painted from the job's callbacks on the UI
// thread, never taking input; the bar's arithmetic is in progress_bar.cpp.
#include "progress.h"

#include "instance.h"
#include "menu.h"
#include "no_modal.h"
#include "progress_bar.h"
#include "sent_messages.h"

enum {
    SHOW_AFTER_MS = 500,
    // Under Wine a repaint costs about 1 ms, as long as decoding 30 KB or more: at
    // every 256 KiB step it would add a tenth to a 64 MB unpack. Twenty a second
    // still move the bar smoothly.
    REPAINT_EVERY_MS = 50,
};

// In the menu's dialog units: the client area and the bar inside it.
static const RECT kClientUnits = {0, 0, 200, 30};
static const RECT kBarUnits = {10, 10, 190, 20};

static LONG filled_width(const Progress *p, LONG full)
{
    // A payload that states no size has no end to measure against.
    const UInt64 unpack = p->unpack_size == kLzmaAloneSizeNotStated ? 0 : p->unpack_size;
    const UInt64 decoded = p->decoded < unpack ? p->decoded : unpack;
    return bar_fill(p->checked + decoded, p->check_size + unpack, full);
}

static void paint(HWND window, Progress *p)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client, bar = kBarUnits;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    MapDialogRect(p->menu, &bar);
    DrawEdge(dc, &bar, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOW));
    // What the edge leaves is the bar's width, here and when advance() compares.
    p->bar_width = bar.right - bar.left;
    p->painted = filled_width(p, p->bar_width);
    RECT filled = bar;
    filled.right = bar.left + p->painted;
    FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
    EndPaint(window, &ps);
}

static LRESULT CALLBACK progress_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)((CREATESTRUCTW *)lparam)->lpCreateParams);
    Progress *p = (Progress *)GetWindowLongPtrW(window, GWLP_USERDATA);
    if (message == WM_PAINT && p) {
        paint(window, p);
        return 0;
    }
    // There is nothing to cancel: a close sent by another program is not obeyed,
    // nor anything that would start a modal loop under the job (it lives only while
    // an install runs).
    if (answered_during_install(message)) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

static int register_class(void)
{
    static ATOM registered;
    if (!registered) {
        WNDCLASSW c;
        ZeroMemory(&c, sizeof c);
        c.lpfnWndProc = progress_proc;
        c.hInstance = g_instance;
        c.hCursor = LoadCursorW(NULL, IDC_WAIT);
        c.lpszClassName = kProgressClass;
        registered = RegisterClassW(&c);
    }
    return registered != 0;
}

// Owned by the hidden menu, disabled so that it takes no input, and shown without
// being activated: a click on it goes nowhere. The system menu is there for the
// caption's icon; its Close is greyed, as there is nothing to cancel.
static void show(Progress *p)
{
    if (!register_class()) return;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DISABLED;
    RECT frame = kClientUnits;
    MapDialogRect(p->menu, &frame);
    AdjustWindowRectEx(&frame, style, FALSE, 0);

    const RECT size = {0, 0, frame.right - frame.left, frame.bottom - frame.top};
    const RECT w = centred_on(&size, p->menu);
    p->window = CreateWindowExW(0, kProgressClass, p->title, style, w.left, w.top, w.right - w.left,
                                w.bottom - w.top, p->menu, NULL, g_instance, p);
    if (!p->window) return;
    SendMessageW(p->window, WM_SETICON, ICON_BIG, SendMessageW(p->menu, WM_GETICON, ICON_BIG, 0));
    SendMessageW(p->window, WM_SETICON, ICON_SMALL, SendMessageW(p->menu, WM_GETICON, ICON_SMALL, 0));
    EnableMenuItem(GetSystemMenu(p->window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    ShowWindow(p->window, SW_SHOWNA);
    UpdateWindow(p->window);
}

// Shows the window once the install has taken long enough, and paints what has
// changed or was uncovered: the job answers no posted messages, so WM_PAINT is
// asked for here.
static void advance(Progress *p)
{
    if (p->hidden) return;
    const DWORD now = GetTickCount();
    if (!p->window) {
        if (now - p->started < SHOW_AFTER_MS) return;
        show(p);  // painted as it shows
        p->repainted = now;
        return;
    }
    if (now - p->repainted < REPAINT_EVERY_MS) return;
    p->repainted = now;
    if (filled_width(p, p->bar_width) != p->painted) InvalidateRect(p->window, NULL, FALSE);
    UpdateWindow(p->window);
}

static void checked(void *context, UInt64 read, UInt64 size)
{
    Progress *p = (Progress *)context;
    p->checked = read;
    p->check_size = size;
    advance(p);
    answer_sent_messages();
}

static void decoded(void *context, UInt64 done, UInt64 total)
{
    Progress *p = (Progress *)context;
    p->decoded = done;
    p->unpack_size = total;
    advance(p);
}

static void starting(void *context)
{
    progress_end((Progress *)context);
}

void progress_begin(Progress *p, HWND menu, const wchar_t *title, UInt64 unpack_size)
{
    p->menu = menu;
    p->title = title;
    p->window = NULL;
    p->started = GetTickCount();
    p->checked = 0;
    p->check_size = 0;
    p->decoded = 0;
    p->unpack_size = unpack_size;
    p->bar_width = 0;
    p->painted = -1;
    p->repainted = 0;
    p->hidden = 0;
}

LzmaAloneProgress progress_check_observer(Progress *p)
{
    LzmaAloneProgress observer = {checked, p};
    return observer;
}

InstallObserver progress_observer(Progress *p)
{
    InstallObserver observer = {decoded, starting, p};
    return observer;
}

void progress_end(Progress *p)
{
    if (p->window) DestroyWindow(p->window);
    p->window = NULL;
}
