// The menu's commands: close, install with the menu hidden, and the Detail
// links, each opened by a short-lived worker so the UI thread never waits for the shell.
#include "commands.h"

#include <objbase.h>
#include <process.h>

#include "failure_box.h"
#include "no_modal.h"
#include "payload.h"
#include "progress.h"
#include "resource_ids.h"
#include "run_log.h"
#include "self_check.h"
#include "system_library.h"

// One per Detail button, with the string that holds its address. The lock is held
// by the UI thread from the busy test until the handle is stored, and by the
// worker while it closes and clears it: the slot holds the worker's handle before
// the worker can empty it, and only the worker closes it.
struct LinkSlot {
    WORD button;
    UINT url;
    CRITICAL_SECTION lock;
    HANDLE thread;
};

static LinkSlot g_links[] = {
    {IDC_DETAIL_MAIN, IDS_URL_MAIN, {}, NULL},
    {IDC_DETAIL_SERVICE, IDS_URL_SERVICE, {}, NULL},
};

enum { URL_CAPACITY = 1024 };

void init_link_slots(void)
{
    for (LinkSlot &slot : g_links) {
        InitializeCriticalSection(&slot.lock);
        slot.thread = NULL;
    }
}

// Each worker loads the shell from the system folder and frees it when it is done:
// nothing of it is loaded at start-up, so the menu shows sooner. Shell extensions
// that open an address may use COM, so the worker runs in a single-threaded
// apartment of its own, with ole32 from the system folder too; without it the
// address is opened all the same.
static void open_with_com(const wchar_t *url)
{
    typedef HINSTANCE(WINAPI * ShellExecuteWFn)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    typedef HRESULT(WINAPI * CoInitializeExFn)(void *, DWORD);
    typedef void(WINAPI * CoUninitializeFn)(void);
    HMODULE shell32 = load_system_library(L"shell32.dll");
    ShellExecuteWFn shell_execute = shell32 ? (ShellExecuteWFn)(void *)GetProcAddress(shell32, "ShellExecuteW") : NULL;
    if (!shell_execute) {
        if (shell32) FreeLibrary(shell32);
        return;
    }
    HMODULE ole32 = load_system_library(L"ole32.dll");
    CoInitializeExFn co_initialize = ole32 ? (CoInitializeExFn)(void *)GetProcAddress(ole32, "CoInitializeEx") : NULL;
    CoUninitializeFn co_uninitialize = ole32 ? (CoUninitializeFn)(void *)GetProcAddress(ole32, "CoUninitialize") : NULL;
    const HRESULT com = co_initialize && co_uninitialize
                            ? co_initialize(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)
                            : E_FAIL;
    shell_execute(NULL, L"open", url, NULL, NULL, SW_SHOW);  // result not looked at
    if (SUCCEEDED(com)) co_uninitialize();                   // S_FALSE too: every success is paired
    if (ole32) FreeLibrary(ole32);
    FreeLibrary(shell32);
}

// A worker's start routine; the argument is its link's slot.
static unsigned __stdcall open_detail_link(void *link)
{
    LinkSlot &slot = *(LinkSlot *)link;
    wchar_t url[URL_CAPACITY];  // the worker's own buffer
    url[0] = 0;
    LoadStringW(GetModuleHandleW(NULL), slot.url, url, URL_CAPACITY);  // missing: stays empty
    open_with_com(url);

    EnterCriticalSection(&slot.lock);
    CloseHandle(slot.thread);
    slot.thread = NULL;
    LeaveCriticalSection(&slot.lock);
    return 0;
}

// Returns at once: the worker opens the address of the Detail `button`.
static void start_link(WORD button)
{
    for (LinkSlot &slot : g_links) {
        if (slot.button != button) continue;
        EnterCriticalSection(&slot.lock);
        if (!slot.thread) {
            unsigned thread_id;
            // A busy link drops the click; a thread that could not start leaves the slot empty.
            slot.thread = (HANDLE)_beginthreadex(NULL, 0, open_detail_link, &slot, 0, &thread_id);
        }
        LeaveCriticalSection(&slot.lock);
    }
}

// Set while an install runs, its failure box included. The job answers messages
// sent from other threads, so a command can arrive meanwhile; none is acted on
// until the menu is back and the box is gone.
static int g_installing;

// Read before an install until it is known good or known damaged; a damaged
// launcher then refuses every install.
static OwnFileVerdict g_own_file;

enum { CAPTION_CAPACITY = 128 };

// What a message sent to the hidden menu can move, since sent messages are
// answered during the job: the default button and the focus. Both are taken at
// the click and put back when the menu shows again.
struct MenuFocus {
    LRESULT default_id;  // DM_GETDEFID: DC_HASDEFID in the high word when there is one
    HWND focus;          // the menu's control that had the focus, or NULL
};

static void note_menu_focus(HWND menu, MenuFocus *f)
{
    f->default_id = SendMessageW(menu, DM_GETDEFID, 0, 0);
    const HWND focus = GetFocus();
    f->focus = focus && IsChild(menu, focus) ? focus : NULL;
}

// The focus first: WM_NEXTDLGCTL draws a push button that takes it as the default
// one, which a click does not; DM_SETDEFID then gives that back to the default
// button, so that Enter presses what it pressed before.
static void restore_menu_focus(HWND menu, const MenuFocus *f)
{
    if (f->focus && IsChild(menu, f->focus)) SendMessageW(menu, WM_NEXTDLGCTL, (WPARAM)f->focus, TRUE);
    if (HIWORD(f->default_id) == DC_HASDEFID) SendMessageW(menu, DM_SETDEFID, LOWORD(f->default_id), 0);
}

// The posted-message quota of a thread: a queue never holds more, so a drop
// loop ends even while another program keeps posting.
enum { MAX_DROPPED = 10000 };

// How often a failure box is shown again after a WM_QUIT of someone else's ended it.
enum { MAX_BOX_SHOWS = 100 };

// Set right before the launcher destroys its menu, the launcher's own exit. A
// WM_DESTROY that someone else sends ends nothing, nor does a WM_QUIT that someone
// else posts during an install or while its failure box is up.
static int g_closing;

int menu_closing(void)
{
    return g_closing;
}

// Removes what PeekMessageW hands out for `window` (NULL: for the thread)
// between `first` and `last`. PeekMessageW hands out a WM_QUIT whatever the
// filter: it goes with the rest, as the launcher posts none while it installs.
static void drop_range(HWND window, UINT first, UINT last)
{
    MSG msg;
    for (int n = 0; n < MAX_DROPPED && PeekMessageW(&msg, window, first, last, PM_REMOVE); n++) continue;
}

// Removes a WM_QUIT that the launcher did not post; 1 when there was one.
static int drop_foreign_quit(void)
{
    MSG msg;
    if (g_closing || !PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) return 0;
    drop_range(NULL, WM_QUIT, WM_QUIT);  // more than one posted
    return 1;
}

// Every message posted to `window`, whatever its number. WM_PAINT and WM_TIMER
// are not posted but made from the window's state when the queue is read: a
// filter that took them would meet WM_PAINT again on every read, and a timer
// of the menu's own would lose its turn.
static void drop_posted(HWND window)
{
    drop_range(window, 0, WM_PAINT - 1);
    drop_range(window, WM_PAINT + 1, WM_TIMER - 1);
    drop_range(window, WM_TIMER + 1, 0xFFFFFFFF);
}

static BOOL CALLBACK drop_posted_to_child(HWND child, LPARAM)
{
    drop_posted(child);
    return TRUE;
}

// What queued while the menu was hidden was meant for something else, or came
// from another program (the installer and its children among them): none of it
// may act on the menu once it is back. Everything posted to the menu and its
// controls goes, and the thread's mouse and key input, the non-client kind
// included, whatever window it names; the thread's other messages stay.
static void drop_queued_input(HWND menu)
{
    drop_posted(menu);
    EnumChildWindows(menu, drop_posted_to_child, 0);
    drop_range(NULL, WM_MOUSEFIRST, WM_MOUSELAST);
    drop_range(NULL, WM_KEYFIRST, WM_KEYLAST);
    drop_range(NULL, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK);
    drop_foreign_quit();  // posted to the thread, or met nowhere above
}

enum { LEFTOVER_TIMER = 1, EARLIER_JOBS_TIMER = 2 };

// WM_TIMER comes only once nothing else is queued: the menu has shown by then.
void clean_earlier_jobs_soon(HWND menu)
{
    SetTimer(menu, EARLIER_JOBS_TIMER, 1, NULL);  // a failure leaves them to a later start
}

// What a job could not remove at once (a child of the installer still in its
// folder, files the installer left) is tried again from the menu's timer: the
// menu does not wait for it.
static void try_leftovers_in(HWND menu, DWORD wait)
{
    if (wait) SetTimer(menu, LEFTOVER_TIMER, wait, NULL);  // a failure leaves them to the exit
    else KillTimer(menu, LEFTOVER_TIMER);
}

void on_menu_timer(UINT_PTR id, HWND menu)
{
    if (id == LEFTOVER_TIMER) try_leftovers_in(menu, retry_leftovers());
    if (id == EARLIER_JOBS_TIMER) {
        KillTimer(menu, EARLIER_JOBS_TIMER);
        clean_earlier_job_folders();
    }
}

static void install(HWND menu, WORD button, const wchar_t *payload)
{
    g_installing = 1;
    wchar_t caption[CAPTION_CAPACITY];
    caption[0] = 0;
    GetWindowTextW(GetDlgItem(menu, button), caption, CAPTION_CAPACITY);  // a longer caption is cut
    MenuFocus focus;
    note_menu_focus(menu, &focus);
    begin_install_guard(menu);
    ShowWindow(menu, SW_HIDE);

    // From the click on: the check of the launcher's own file counts as much as
    // the unpack for a user who waits.
    Progress progress;
    progress_begin(&progress, menu, caption, payload_stated_size(payload));
    const LzmaAloneProgress check_observer = progress_check_observer(&progress);
    InstallFailure failure;
    failure.folder[0] = 0;
    run_log(L"install %s from the menu", payload);
    failure.error = verify_own_file(&g_own_file, &check_observer);
    if (failure.error) run_log(L"self-check: failed, error %u", (unsigned)failure.error);
    else run_log(L"self-check: the launcher's file is as built");
    if (!failure.error) {
        const InstallObserver observer = progress_observer(&progress);
        install_payload(payload, &observer, &failure);
    }
    progress_end(&progress);
    try_leftovers_in(menu, next_leftover_try());

    // The dropping answers sent messages too: the guard stays up until it is done.
    drop_queued_input(menu);
    end_install_guard();
    ShowWindow(menu, SW_SHOW);
    // Right after the show, before any message is handled: the focus then goes to a
    // control of a visible, active menu; set in the hidden one, it would activate a
    // window nobody can see.
    restore_menu_focus(menu, &focus);
    // An installer that ran has spoken for itself, whatever it returned.
    // A WM_QUIT posted while the box is up ends the box's own loop, which posts the
    // quit again: that quit is dropped and the box shown again, a bounded number of
    // times (the quota of posted messages is 10,000; a user closes it at last).
    for (int shown = 0; failure.error && shown < MAX_BOX_SHOWS; shown++) {
        show_failure(menu, caption, &failure);
        if (!drop_foreign_quit()) break;
    }
    g_installing = 0;
}

void on_menu_command(WORD id, HWND menu)
{
    if (g_installing) return;
    switch (id) {
    case IDOK:
    case IDCANCEL:
        g_closing = 1;
        DestroyWindow(menu);
        break;
    case IDC_INSTALL_MAIN:
        install(menu, id, PAYLOAD_MAIN);
        break;
    case IDC_INSTALL_SERVICE:
        install(menu, id, PAYLOAD_SERVICE);
        break;
    case IDC_DETAIL_MAIN:
    case IDC_DETAIL_SERVICE:
        start_link(id);
        break;
    }
}
