// The job runs on the UI thread and answers messages that other threads send
// meanwhile (broadcasts must not wait). A sent WM_SYSCOMMAND SC_MOVE, or a
// WM_NCLBUTTONDOWN on the close box, would enter the default handling's modal loop
// there, even in the hidden menu, and the job would wait under it: the menu would
// never come back. So while an install runs, every window of the thread answers
// such messages itself. From Vista on UIPI drops them when an unelevated program
// sends them to the elevated launcher, but an elevated sender (the installer's own
// children) still reaches it, and Windows 2000 and XP have no UIPI; nor has Wine.
#include "no_modal.h"

// WM_POPUPSYSTEMMENU: not in the SDK's headers; the default handling opens the
// system menu at the given point.
enum { POPUP_SYSTEM_MENU = 0x0313 };
// The touch forms of the non-client clicks (Windows 8 on), which the default
// handling turns into the mouse's.
enum { NC_POINTER_FIRST = 0x0241, NC_POINTER_LAST = 0x0243 };

int answered_during_install(UINT message)
{
    switch (message) {
    case WM_SYSCOMMAND:      // every kind: move, size, menus, minimise, restore, help, ...
    case WM_CONTEXTMENU:     // the system menu, over the caption
    case POPUP_SYSTEM_MENU:  // the system menu
    case WM_CLOSE:           // a control's default handling destroys it
        return 1;
    }
    // Non-client clicks: the caption buttons tracked, a move or size loop, the
    // system menu; a right button held in a loop of its own until it is let go.
    if (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) return 1;
    if (message >= NC_POINTER_FIRST && message <= NC_POINTER_LAST) return 1;
    // Keys: Alt or F10 let go, or Alt with a character, is SC_KEYMENU; Space on a
    // button takes the mouse's capture. Mouse buttons: a button takes the capture,
    // a right button let go is WM_CONTEXTMENU.
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return 1;
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return 1;
    return 0;
}

// The menu has eleven controls; a larger table costs nothing.
enum { MAX_GUARDED = 32 };

struct Guarded {
    HWND window;
    WNDPROC proc;  // the control's own, given back at the end
};

static Guarded g_guarded[MAX_GUARDED];
static int g_count;
static int g_running;

static WNDPROC own_proc_of(HWND window)
{
    for (int i = 0; i < g_count; i++)
        if (g_guarded[i].window == window) return g_guarded[i].proc;
    return NULL;
}

static LRESULT CALLBACK guard_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    const WNDPROC own = own_proc_of(window);
    if (!own) return DefWindowProcW(window, message, wparam, lparam);  // not ours: cannot happen
    if (g_running && answered_during_install(message)) return 0;
    return CallWindowProcW(own, window, message, wparam, lparam);
}

static BOOL CALLBACK guard_child(HWND child, LPARAM)
{
    if (g_count == MAX_GUARDED) return FALSE;
    const WNDPROC own = (WNDPROC)SetWindowLongPtrW(child, GWLP_WNDPROC, (LONG_PTR)guard_proc);
    if (own) {
        g_guarded[g_count].window = child;
        g_guarded[g_count].proc = own;
        g_count++;
    }
    return TRUE;
}

void begin_install_guard(HWND menu)
{
    g_running = 1;
    g_count = 0;
    EnumChildWindows(menu, guard_child, 0);
}

// Each control gets its own procedure back: nothing of ours takes one over meanwhile.
void end_install_guard(void)
{
    g_running = 0;
    for (int i = 0; i < g_count; i++) SetWindowLongPtrW(g_guarded[i].window, GWLP_WNDPROC, (LONG_PTR)g_guarded[i].proc);
    g_count = 0;
}

int install_running(void)
{
    return g_running;
}
