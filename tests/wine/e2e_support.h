// What the end-to-end tests share: the programs under test, the launcher's own
// texts, and the helpers that start, drive and wait for a launcher.
//
// Which helper when:
//   start a launcher and act on its menu          start_and_wait_for_menu (start_slow:
//                                                 the 16 MB payload read slowly)
//   as a limited user's launcher (jobs in TMP)    run_as_limited_user, after the start
//   press a button                                click (posted); a sent BM_CLICK
//                                                 returns once the install is over
//   the install is over and the menu is back      wait_for_menu_back, before acting again
//   wait for something while the launcher works   wait_while_busy (its budget restarts
//                                                 while the progress window shows)
//   the progress window                           find_progress_window, wait_progress
//   every top-level window it makes (or shows)    MadeWindows, made before the moment
//   a failure box                                 expect_failure_box (checks and closes
//                                                 it), find_box, wait_box, box_text
//   what an install left behind                   left_in_temp (TMP and the system's
//                                                 temporary folder)
//   the launcher's texts, in the language tested  launcher_text, system_text
//   what the launcher sees from inside            probe_launcher (probe.dll)
//   a broadcast timed from another thread         Broadcast
//   the addresses the Detail links opened         RecordingBrowser
//   end the launcher                              close_menu
#ifndef LOCKMERE_TESTS_WINE_E2E_SUPPORT_H
#define LOCKMERE_TESTS_WINE_E2E_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver.h"
#include "resource_ids.h"
#include "test_env.h"

// From the command line: the shipped launcher (default payloads), the same launcher
// carrying the recording installers, the language under test (en, ja), and the
// browser recorder for Wine's winebrowser.
extern std::wstring g_shipped, g_launcher, g_recorder;
extern std::string g_lang;

// A text of the shipped launcher's own string table in the language under test:
// the tests keep no copy of the texts.
std::string launcher_text(UINT id);

// The launcher built with other payloads, in a folder beside tests/launcher.
std::wstring launcher_build(const wchar_t *build);
// The recording installer as the build made it, before it was packed.
std::wstring test_installer_program();
// For people to look at (layout, fonts, DPI): with-screenshot.sh saves the screen
// as NAME-<language>-<dpi>.png in the screenshot folder and says when it is done.
void screenshot(const char *name);

std::string item_text(HWND menu, int id);
void click(HWND menu, int id);
// The system's own text for `error` as the launcher's failure box shows it, in
// the language under test, from a table of the errors the tests provoke.
std::string system_text(DWORD error);

// A message box of the launcher: a visible dialog of its process other than the menu.
HWND find_box(const Launcher &l, HWND menu);
HWND wait_box(const Launcher &l, HWND menu, DWORD ms = 20000);
// A launcher's progress window, when it shows: of process `pid`, or of any (0).
HWND find_progress_window(DWORD pid);
// The launcher's progress window, once it shows; a failure after `ms`.
HWND wait_progress(const Launcher &l, DWORD ms = 30000);

// Waits for `done` for up to `ms`, but for as long as the launcher `pid` (0: any)
// shows its progress window the clock starts again: a loaded machine unpacks
// slowly, not wrongly. Says what it waited for, and how long, when it gives up.
template <class Pred> bool wait_while_busy(DWORD pid, const char *what, Pred done, DWORD ms = 30000)
{
    const DWORD start = GetTickCount();
    DWORD since = start;
    for (;;) {
        if (done()) return true;
        if (find_progress_window(pid)) since = GetTickCount();
        if (GetTickCount() - since > ms) {
            ADD_FAILURE() << "waited " << GetTickCount() - start << " ms for " << what << " (" << ms
                          << " ms after the progress window was last seen)";
            return false;
        }
        Sleep(50);
    }
}

// The menu shown again after an install, and the launcher at rest in a message
// loop (a posted message handled), so that what a test does next meets the menu
// as a user's next click would.
bool wait_for_menu_back(HWND menu);

// A log file in a fresh folder `dir`, named to the launcher (and what it loads) by `var`.
std::wstring fresh_log(const wchar_t *dir, const wchar_t *var);
// What probe.dll read from inside the launcher (call_library), its last line as
// name=value pairs: handles, private, gdi, user (decimal), menu_icon,
// menu_small_icon, progress_icon, progress_small_icon (hexadecimal). The probe
// writes to `log`, named to the launcher by kProbeLogVar when it started.
std::map<std::string, unsigned long> probe_launcher(const Launcher &l, const std::wstring &log);

// The text of a message box, and whether the box lies inside the work area of the
// menu's monitor (*work).
std::wstring box_text(HWND box);
bool fits_screen_of(HWND box, HWND menu, RECT *work);
// The failure box for `error`, over the menu shown again and inside the screen:
// titled with the install button's caption, the temporary directory `folder`
// first when the error concerns it (in lines, when it is long), then the system's
// text on a line of its own; closed with OK.
void expect_failure_box(const Launcher &l, HWND menu, int button, DWORD error, const std::wstring &folder = L"");

// Starts the launcher `exe` (in `cwd` when given) and waits for its menu and for it
// to come to rest; NULL, with the reason, when either fails.
HWND start_and_wait_for_menu(Launcher &l, const std::wstring &exe, const wchar_t *cwd = NULL);
// The build whose 16 MB payload does not compress, with slow.dll in it: its reads
// take 5 ms each, so unpacking takes seconds, as on the old machines.
HWND start_slow(Launcher &l);
// The launcher `l` told "no" when it asks whether it has administrator rights
// (limited.dll in it): its jobs then run in the user's temporary directory, as
// on Windows 2000 or XP for a limited user. Under Wine every launcher has them
// and runs its jobs in the system's temporary folder.
bool run_as_limited_user(const Launcher &l);
// What is left in the user's temporary directory `temp` and, as job folders, in
// the system's: "" when nothing is.
std::string left_in_temp(const std::wstring &temp);
// Ends the launcher by its close box and expects exit code 0.
void close_menu(Launcher &l, HWND menu);

// The top-level windows that the launcher `pid` makes while the watch runs, seen
// through an out-of-context event hook in a thread of the driver's own: a window
// that lives or shows only for a moment between two looks is seen all the same.
// With `shows`, each show is noted too, as "shown <class>". (Wine 8 tells another
// process of the making of a window, EVENT_OBJECT_CREATE, not of its showing.)
class MadeWindows {
public:
    explicit MadeWindows(DWORD launcher, bool shows = false);
    // The classes of the top-level windows made so far ("gone": one that was gone
    // before its class could be read); the watch ends.
    std::vector<std::string> stop();
    ~MadeWindows();

private:
    static DWORD WINAPI run(void *param);
    static void CALLBACK seen(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD);
    static MadeWindows *s_watch;
    DWORD pid, thread_id = 0;
    bool shows;
    HANDLE thread = NULL, ready = NULL;
    bool hooked = false;
    std::vector<std::string> classes;
};

// Another thread's sent message, timed: a plain broadcast waits for every
// top-level window, the launcher's hidden menu among them.
struct Broadcast {
    HANDLE thread = NULL;
    DWORD took = 0;
    static DWORD WINAPI run(void *param);
    // true when the broadcast came back within `ms`.
    bool send(DWORD ms);
    ~Broadcast();
};

// Wine's browser set to the recorder, which writes each address it is handed to the
// log that CTest names (LOCKMERE_URL_LOG): the pages the Detail links open.
class RecordingBrowser : public ::testing::Test {
protected:
    void SetUp() override;
    // The addresses opened so far; and once at least `n` are (for no more than `n`,
    // count the launcher's shell calls: gate.dll notes them).
    std::vector<std::string> urls();
    std::vector<std::string> wait_urls(size_t n);
    std::wstring log;
};

#endif
