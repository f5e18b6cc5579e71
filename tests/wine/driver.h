// A small Win32 test driver: starts LocmerSSgi_Setup.exe as a real child
// process, finds its menu window, reads texts and presses buttons through the
// Win32 API, and collects the exit code.
#ifndef LOCKMERE_TESTS_WINE_DRIVER_H
#define LOCKMERE_TESTS_WINE_DRIVER_H

#include <windows.h>

#include <string>

#include "files.h"

// Unix paths from CTest become Wine's Z: drive paths.
std::wstring windows_path(const char *path);

struct Launcher {
    PROCESS_INFORMATION process = {};
    HANDLE job = NULL;  // the launcher and every process it starts, ended with it

    // Starts the exe, in `cwd` when given, with `args` after its quoted path (as they
    // stand); false when CreateProcessW failed.
    bool start(const std::wstring &exe, const wchar_t *cwd = NULL, const std::wstring &args = L"");
    // The same through `parent` (a program that runs the rest of its command line),
    // which then is the launcher's parent; `process` is the parent's.
    bool start_through(const std::wstring &parent, const std::wstring &exe, const std::wstring &args);
    // The menu: the visible top-level dialog of this process, waited for up to `ms`.
    HWND wait_menu(DWORD ms = 20000) const;
    // Waits for the process to end; returns its exit code, or STILL_ACTIVE on time-out.
    DWORD wait_exit(DWORD ms = 20000) const;
    void kill();
    ~Launcher();
};

// Loads the library `dll` into the running process `process` through a thread of
// its own; true once that thread has run LoadLibraryW (whatever it returned); a
// process that does not run the thread within 25 s fails the test.
bool inject_library(HANDLE process, const std::wstring &dll);
// Loads `dll` into `process` (once: later calls find it loaded) and runs its
// exported thread routine `function` there, outside the loader lock; true once it ran.
bool call_library(HANDLE process, const std::wstring &dll, const char *function);

// A visible top-level window of process `pid` with the class `cls`, other than `except`.
HWND find_window_of(DWORD pid, const wchar_t *cls, HWND except);
// A visible top-level window of process `pid` with the dialog class.
HWND find_dialog_of(DWORD pid);
std::wstring window_text(HWND window);

// Polls `pred` every 50 ms for up to `ms`; true once it held.
template <class Pred> bool wait_until(Pred pred, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (pred()) return true;
        if (GetTickCount() - start > ms) return false;
        Sleep(50);
    }
}

// A way in which Wine differs from Windows and which a test therefore tolerates,
// marked where it is tolerated (as Wine's own tests mark theirs with broken()):
// returns `wine_differs`, and when it is true prints what Windows does instead.
bool broken_on_wine(bool wine_differs, const char *what_windows_does);

#endif
