// Process entry: the command line, the single-instance guard, the menu as a
// modeless dialog and the program's only message loop.
#include <windows.h>

#include "caller.h"
#include "command_line.h"
#include "dll_search.h"
#include "instance.h"
#include "job_security.h"
#include "launcher_names.h"
#include "commands.h"
#include "menu.h"
#include "no_modal.h"
#include "payload.h"
#include "progress.h"
#include "resource_ids.h"
#include "run_log.h"
#include "single_instance.h"
#include "unattended.h"

// Set for an install without the menu: the hidden menu then acts on no command
// that another program sends it.
static int g_unattended;

static INT_PTR CALLBACK menu_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM)
{
    // Answered here, so that the dialog's default handling never sees them.
    if (install_running() && answered_during_install(message)) {
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        clean_earlier_jobs_soon(window);
        return init_setup_menu(window);
    case WM_COMMAND:
        if (!g_unattended) on_menu_command(LOWORD(wparam), window);
        return 0;
    case WM_TIMER:
        on_menu_timer(wparam, window);
        return 0;
    case WM_ENDSESSION:
        // The system ends the launcher once this returns, an install running or not.
        if (wparam) mark_what_stays();
        return 0;
    case WM_DESTROY:
    case WM_NCDESTROY:
        // Sent by someone else, neither is obeyed: the dialog's default handling of
        // WM_NCDESTROY would free what the menu still uses.
        if (!menu_closing()) return TRUE;
        if (message == WM_DESTROY) {
            RemovePropW(window, kMenuMark);
            PostQuitMessage(0);
        }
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

enum {
    EXIT_ELEVATION_REQUIRED = 740,   // ERROR_ELEVATION_REQUIRED
    EXIT_INSTALL_IN_PROGRESS = 1618,  // ERROR_INSTALL_ALREADY_RUNNING
    VERSION_CAPACITY = 32,
};

static void log_start(const wchar_t *raw, const Caller *caller)
{
    wchar_t version[VERSION_CAPACITY];
    version[0] = 0;
    LoadStringW(GetModuleHandleW(NULL), IDS_VERSION_VARIANT, version, VERSION_CAPACITY);
    run_log(L"LocmerSSgi_Setup.exe %s (5.1.2.31) started: %s", version, raw);
    BOOL elevated = FALSE;
    const int known = launcher_is_elevated(&elevated);
    run_log(L"running with administrator rights: %s", !known ? L"unknown" : elevated ? L"yes" : L"no");
    if (caller) run_log(L"started by process %u: %s", (unsigned)caller->parent, caller_kind_name(caller->kind));
}

// The menu, made hidden; NULL when it could not be made.
static HWND make_menu(HINSTANCE instance)
{
    HWND menu = NULL;
    HGLOBAL block = prepare_menu_template(instance);
    if (block) {
        menu = CreateDialogIndirectParamW(instance, (LPCDLGTEMPLATEW)LockResource(block), NULL, menu_dialog_proc, 0);
        GlobalFree(block);
    }
    return menu;
}

static void run_menu(HWND menu)
{
    // Without a window nothing would ever post WM_QUIT: end as at a normal end.
    if (!menu) return;
    SetPropW(menu, kMenuMark, (HANDLE)1);  // result not looked at: a second start then only ends
    ShowWindow(menu, SW_SHOW);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (IsDialogMessageW(menu, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// What the command line asked for, once it may be done; the exit code.
static DWORD run(HINSTANCE instance, const CommandLine *line)
{
    // Extracting runs nothing and touches no job: another launcher may run meanwhile.
    if (line->action == COMMAND_EXTRACT) return extract_unattended(line->extract);

    Instance single;
    take_instance(&single);
    if (single.running) {
        release_instance(&single);
        run_log(L"another launcher is running");
        if (line->action == COMMAND_INSTALL) return EXIT_INSTALL_IN_PROGRESS;
        bring_running_launcher_forward();
        return 0;
    }
    g_instance = instance;
    init_link_slots();
    g_unattended = line->action == COMMAND_INSTALL;
    HWND menu = make_menu(instance);
    DWORD code = 0;
    if (line->action == COMMAND_INSTALL) {
        // The hidden menu stays the launcher's top-level window: the end of the
        // session reaches it, and it owns the progress window and the box.
        code = menu ? install_unattended(menu, line->payload, line->ui, line->tail) : ERROR_CANNOT_MAKE;
        if (menu) DestroyWindow(menu);
    } else {
        run_menu(menu);
        // What an installer left is tried once more and marked: the exit does not wait for it.
        end_leftovers();
    }
    release_instance(&single);
    return code;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    restrict_dll_search();

    const wchar_t *raw = GetCommandLineW();
    const size_t capacity = wcslen(raw) + 1;
    wchar_t *scratch = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(wchar_t));
    if (!scratch) return ERROR_NOT_ENOUGH_MEMORY;
    CommandLine line;
    const int bad = parse_command_line(raw, scratch, capacity, &line);
    // Nobody would see a box on a service's window station, nor close it.
    const int ui = station_is_visible() ? line.ui : UI_QUIET;

    DWORD code = 0;
    if (line.action == COMMAND_USAGE) {
        if (ui != UI_QUIET) show_text_box(IDS_USAGE, MB_ICONINFORMATION);
    } else if (bad) {
        if (ui == UI_FULL) show_text_box(IDS_USAGE, MB_ICONWARNING);
        code = ERROR_INVALID_PARAMETER;
    } else if (!line.has_arguments) {
        code = run(instance, &line);
    } else {
        Caller caller;
        if (!caller_may_steer(&caller)) {
            if (ui != UI_QUIET) show_text_box(IDS_ELEVATION_REQUIRED, MB_ICONSTOP);
            code = EXIT_ELEVATION_REQUIRED;
        } else {
            // Before anything else is done: a log that cannot be had ends the launcher.
            code = line.log ? run_log_open(line.log) : 0;
            if (!code) {
                log_start(raw, &caller);
                line.ui = ui;
                code = run(instance, &line);
                run_log(L"exit code %u", (unsigned)code);
            }
        }
    }
    run_log_close();
    HeapFree(GetProcessHeap(), 0, scratch);
    return (int)code;
}
