// The menu's commands: close, install with the menu hidden, and the Detail
// links, each opened by a short-lived worker so the UI thread never waits for the shell.
#include "launcher.h"

#include <objbase.h>
#include <process.h>
#include <shellapi.h>

#include "payload.h"
#include "resource_ids.h"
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

// Shell extensions that open an address may use COM, so the worker runs in a
// single-threaded apartment of its own. ole32 is loaded from the system folder
// when the first link opens; without it the address is opened all the same.
static void open_with_com(const wchar_t *url)
{
    typedef HRESULT(WINAPI * CoInitializeExFn)(void *, DWORD);
    typedef void(WINAPI * CoUninitializeFn)(void);
    HMODULE ole32 = load_system_library(L"ole32.dll");
    CoInitializeExFn co_initialize = ole32 ? (CoInitializeExFn)(void *)GetProcAddress(ole32, "CoInitializeEx") : NULL;
    CoUninitializeFn co_uninitialize = ole32 ? (CoUninitializeFn)(void *)GetProcAddress(ole32, "CoUninitialize") : NULL;
    const HRESULT com = co_initialize && co_uninitialize
                            ? co_initialize(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)
                            : E_FAIL;
    ShellExecuteW(NULL, L"open", url, NULL, NULL, SW_SHOW);  // result not looked at
    if (SUCCEEDED(com)) co_uninitialize();                   // S_FALSE too: every success is paired
    if (ole32) FreeLibrary(ole32);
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

static void install(HWND menu, const wchar_t *payload)
{
    g_installing = 1;
    ShowWindow(menu, SW_HIDE);
    install_payload(payload);  // result not used: the menu comes back either way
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
