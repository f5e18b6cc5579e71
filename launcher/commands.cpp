// The menu's commands: close, install with the menu hidden, and the Detail
// links, each opened by a short-lived worker so the UI thread never waits for the shell.
#include "launcher.h"

#include <objbase.h>
#include <process.h>

#include "payload.h"
#include "progress.h"
#include "resource_ids.h"
#include "self_check.h"
#include "system_library.h"

// One per link. The lock is held by the UI thread from the busy test until the
// handle is stored, and by the worker while it closes and clears it: the slot
// holds the worker's handle before the worker can empty it, and only the worker
// closes it.
struct LinkSlot {
    CRITICAL_SECTION lock;
    HANDLE thread;
};

static LinkSlot g_links[2];
static const UINT kLinkUrl[2] = {IDS_URL_MAIN, IDS_URL_SERVICE};

enum { URL_CAPACITY = 1024 };

void init_link_slots(void)
{
    for (LinkSlot &slot : g_links) {
        InitializeCriticalSection(&slot.lock);
        slot.thread = NULL;
    }
}

// The shell is loaded from the system folder when a link is first opened, not at
// start-up: the menu shows sooner. Shell extensions that open an address may use
// COM, so the worker runs in a single-threaded apartment of its own, with ole32
// from the system folder too; without it the address is opened all the same.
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

unsigned __stdcall open_detail_link(void *link)
{
    const UINT_PTR n = (UINT_PTR)link;
    wchar_t url[URL_CAPACITY];  // the worker's own buffer
    url[0] = 0;
    LoadStringW(GetModuleHandleW(NULL), kLinkUrl[n], url, URL_CAPACITY);  // missing: stays empty
    open_with_com(url);

    LinkSlot &slot = g_links[n];
    EnterCriticalSection(&slot.lock);
    CloseHandle(slot.thread);
    slot.thread = NULL;
    LeaveCriticalSection(&slot.lock);
    return 0;
}

static void start_link(UINT_PTR n)
{
    LinkSlot &slot = g_links[n];
    EnterCriticalSection(&slot.lock);
    if (!slot.thread) {
        unsigned thread_id;
        // A busy link drops the click; a thread that could not start leaves the slot empty.
        slot.thread = (HANDLE)_beginthreadex(NULL, 0, open_detail_link, (void *)n, 0, &thread_id);
    }
    LeaveCriticalSection(&slot.lock);
}

// Set while an install runs. The job answers messages sent from other threads,
// so a command can arrive meanwhile; none is acted on until the menu is back.
static int g_installing;

enum { TITLE_CAPACITY = 128, MESSAGE_CAPACITY = 1024 };

// The system's own text for `error` in the user's language, in a box owned by the
// menu with the menu's title: no string of ours is needed.
static void show_failure(HWND menu, DWORD error)
{
    // Some of the system's texts name a file as %1 (or more): the program is setup.exe.
    const DWORD_PTR inserts[9] = {(DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe",
                                  (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe",
                                  (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe"};
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    wchar_t text[MESSAGE_CAPACITY];
    text[0] = 0;
    if (!FormatMessageW(flags, NULL, error, 0, text, MESSAGE_CAPACITY, (va_list *)inserts))
        FormatMessageW(flags, NULL, ERROR_GEN_FAILURE, 0, text, MESSAGE_CAPACITY, (va_list *)inserts);
    wchar_t title[TITLE_CAPACITY];
    title[0] = 0;
    GetWindowTextW(menu, title, TITLE_CAPACITY);  // a longer title is cut
    MessageBoxW(menu, text, title, MB_OK | MB_ICONSTOP);
}

// The launcher's own file is read once, before the first install; a damaged
// launcher then refuses every install.
static DWORD own_file_state(void)
{
    static int checked;
    static DWORD state;
    if (!checked) {
        state = check_own_file();
        checked = 1;
    }
    return state;
}

static void install(HWND menu, const wchar_t *payload)
{
    g_installing = 1;
    ShowWindow(menu, SW_HIDE);
    DWORD error = own_file_state();
    if (!error) {
        Progress progress;
        progress_begin(&progress, menu);
        const InstallObserver observer = progress_observer(&progress);
        install_payload(payload, &observer, &error);
        progress_end(&progress);
    }
    // An installer that ran has spoken for itself, whatever it returned.
    if (error) show_failure(menu, error);
    // Clicks and keys that came while the menu was hidden were meant for something
    // else: they must not start another install the moment it is back.
    MSG msg;
    while (PeekMessageW(&msg, NULL, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&msg, NULL, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    ShowWindow(menu, SW_SHOW);
    g_installing = 0;
}

void on_menu_command(WORD id, HWND menu)
{
    if (g_installing) return;
    switch (id) {
    case IDOK:
    case IDCANCEL:
        DestroyWindow(menu);
        break;
    case IDC_INSTALL_MAIN:
        install(menu, PAYLOAD_MAIN);
        break;
    case IDC_INSTALL_SERVICE:
        install(menu, PAYLOAD_SERVICE);
        break;
    case IDC_DETAIL_MAIN:
        start_link(0);
        break;
    case IDC_DETAIL_SERVICE:
        start_link(1);
        break;
    }
}
