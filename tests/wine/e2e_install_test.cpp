// Installs through the real launcher: what the installer sees, what the user sees, what queues
// meanwhile, broadcasts, the progress window, damaged copies of the launcher and a second start.
#include "e2e_support.h"

#include <algorithm>
#include <functional>

namespace {

class Installs : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_installer_env(L"e2e", L"LockmereE2eRelease", &temp, &record);
        release = CreateEventW(NULL, TRUE, FALSE, L"LockmereE2eRelease");
    }
    void TearDown() override
    {
        SetEvent(release);
        CloseHandle(release);
        SetEnvironmentVariableW(kRecordVar, NULL);
        SetEnvironmentVariableW(kHoldVar, NULL);
        SetEnvironmentVariableW(kExitCodeVar, NULL);
    }

    std::vector<std::map<std::string, std::string>> wait_records(size_t n)
    {
        std::vector<std::map<std::string, std::string>> runs;
        const std::string what = std::to_string(n) + " installer records";
        wait_while_busy(0, what.c_str(), [&] { return (runs = read_records(record)).size() >= n; });
        return runs;
    }

    // The launcher started and its main button clicked with `var` set for the
    // installer, which then runs without waiting; the records once there are `n`.
    std::vector<std::map<std::string, std::string>> install_with(const wchar_t *var, size_t n, Launcher &l,
                                                                 HWND *menu)
    {
        SetEnvironmentVariableW(kHoldVar, NULL);
        SetEnvironmentVariableW(var, L"1");
        std::vector<std::map<std::string, std::string>> runs;
        *menu = start_and_wait_for_menu(l, g_launcher);
        if (*menu) {
            click(*menu, IDC_INSTALL_MAIN);
            runs = wait_records(n);
        }
        SetEnvironmentVariableW(var, NULL);
        return runs;
    }

    // The folder a run's setup.exe lay in, checked to be a job folder of the
    // system's temporary folder, where every launcher under Wine (it has
    // administrator rights) runs its jobs.
    std::wstring job_folder_of(const std::map<std::string, std::string> &run)
    {
        return ::job_folder_of(run, system_temp_dir());
    }

    std::wstring temp, record;
    HANDLE release;
};

TEST_F(Installs, EachButtonHidesTheMenuRunsItsInstallerAndShowsTheMenuAgain)
{
    // Started from a folder of its own, as from the USB drive with the product's media.
    const std::wstring media = fresh_dir(L"e2e-media");
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, g_launcher, media.c_str());
    ASSERT_NE(nullptr, menu);

    const struct { int button; const char *installer; const char *exit_code; } cases[] = {
        {IDC_INSTALL_MAIN, "main", NULL},
        {IDC_INSTALL_SERVICE, "service", NULL},
        {IDC_INSTALL_MAIN, "main", "1603"},  // an installer that fails
    };
    size_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.installer) + (c.exit_code ? " failing" : ""));
        SetEnvironmentVariableW(kExitCodeVar, c.exit_code ? widen(c.exit_code).c_str() : NULL);
        ResetEvent(release);
        // A small payload is unpacked before the progress window is due: none shows
        // from the click until the installer runs.
        MadeWindows made(l.process.dwProcessId);
        click(menu, c.button);
        auto runs = wait_records(++n);
        EXPECT_EQ(std::vector<std::string>(), made.stop()) << "windows the launcher made before its installer ran";
        ASSERT_EQ(n, runs.size());
        const auto &run = runs.back();
        EXPECT_EQ(c.installer, run.at("name"));
        EXPECT_FALSE(IsWindowVisible(menu)) << "the menu shows while its installer runs";
        const std::wstring folder = job_folder_of(run);
        EXPECT_EQ(0, _stricmp(("\"" + run.at("module") + "\"").c_str(), run.at("cmdline").c_str()))
            << run.at("cmdline") << ": arguments given to the installer";
        EXPECT_EQ(utf8(temp), run.at("temp")) << "the installer's environment is the launcher's";
        EXPECT_EQ(0, _wcsicmp(media.c_str(), widen(run.at("cwd")).c_str()))
            << "working directory " << run.at("cwd") << ", not the launcher's";
        EXPECT_EQ("none", run.at("progress_window")) << "the progress window when the installer started";

        SetEvent(release);
        EXPECT_TRUE(wait_for_menu_back(menu)) << "the menu did not come back";
        EXPECT_EQ(nullptr, find_box(l, menu)) << "a failure box after an installer that ran";
        EXPECT_FALSE(exists(folder)) << "job folder left behind";
        EXPECT_EQ("", left_in_temp(temp));
    }
    const auto runs = read_records(record);
    ASSERT_EQ(3u, runs.size());
    EXPECT_NE(runs[0].at("module"), runs[2].at("module")) << "a fresh folder every time";

    // A job that fails before any installer runs brings the menu back the same way:
    // a limited user's, whose temporary directory is too long.
    const std::wstring deep = deep_dir(fresh_dir(L"e2e-deep"), 240);
    Launcher failing;
    close_menu(l, menu);
    set_temp_dir(deep);
    menu = start_and_wait_for_menu(failing, g_launcher);
    ASSERT_NE(nullptr, menu);
    ASSERT_TRUE(run_as_limited_user(failing));
    click(menu, IDC_INSTALL_MAIN);
    expect_failure_box(failing, menu, IDC_INSTALL_MAIN, ERROR_FILENAME_EXCED_RANGE, deep + L"\\");
    EXPECT_TRUE(wait_for_menu_back(menu));
    EXPECT_EQ(n, read_records(record).size()) << "no installer may run";
    close_menu(failing, menu);
}

// A launcher with administrator rights runs its job in the system's temporary
// folder whatever TMP and TEMP say: the user may set them (HKCU\Environment) to
// anything, a directory the user owns, a FAT or exFAT stick or a network share that keeps
// no access list among them. The installer still gets them as they are.
TEST_F(Installs, ElevatedJobRunsInTheSystemTemporaryFolderWhateverTmpSays)
{
    const std::wstring media = fresh_dir(L"e2e-cwd");
    std::wstring fat;
    const bool have_fat = fresh_dir_on(kFatDiskVar, L"e2e", &fat);
    struct Case { const char *what; std::wstring tmp; };
    const Case cases[] = {
        {"the working directory, relative", L"."},
        {"the launcher's working directory", media},
        {"an exFAT volume", fat},
        {"a network share", L"\\\\lockmere-test\\share\\temp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tmp.empty() && !have_fat) {
            printf("  skipped: %s (no exFAT disk; the tests mount one when they run as root)\n", c.what);
            continue;
        }
        DeleteFileW(record.c_str());
        set_temp_dir(c.tmp);
        Launcher l;
        HWND menu = start_and_wait_for_menu(l, g_launcher, media.c_str());
        ASSERT_NE(nullptr, menu);
        click(menu, IDC_INSTALL_MAIN);
        auto runs = wait_records(1);
        ASSERT_EQ(1u, runs.size());
        const std::wstring folder = job_folder_of(runs[0]);
        EXPECT_EQ(utf8(c.tmp), runs[0]["temp"]) << "the installer's environment is the launcher's";
        EXPECT_TRUE(list_dir(media).empty()) << "written to the working directory";
        if (!fat.empty()) {
            EXPECT_TRUE(list_dir(fat).empty()) << "written to the exFAT volume";
        }
        SetEvent(release);
        EXPECT_TRUE(wait_for_menu_back(menu));
        EXPECT_TRUE(wait_until([&] { return !exists(folder); }, 5000)) << "job folder left behind";
        close_menu(l, menu);
        ResetEvent(release);
    }
    if (!fat.empty()) remove_tree(fat);
}

// A session that ends while the installer runs, in <windows>\Temp: users may create
// names there, so nothing is marked for the restart (a mark outlives the folder it
// names); what the installer left stays, the Administrators' own, for the start-up
// clean-up after the restart.
TEST_F(Installs, SessionThatEndsDuringAnInstallMarksNothingInTemp)
{
    clear_pending_deletes();
    SetEnvironmentVariableW(kLeaveVar, L"1");
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, g_launcher);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_INSTALL_MAIN);
    auto runs = wait_records(1);
    ASSERT_EQ(1u, runs.size());
    const std::wstring folder = job_folder_of(runs[0]);
    DWORD_PTR answer = 0;
    EXPECT_NE(0, SendMessageTimeoutW(menu, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 10000, &answer));
    // Answered: the launcher has done all it does for the session's end.
    EXPECT_NE(0, SendMessageTimeoutW(menu, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 10000, &answer));
    EXPECT_TRUE(pending_deletes().empty()) << utf8(pending_deletes().front()) << " marked";
    SetEnvironmentVariableW(kLeaveVar, NULL);
    SetEvent(release);
    EXPECT_TRUE(wait_for_menu_back(menu));
    close_menu(l, menu);
    EXPECT_TRUE(pending_deletes().empty()) << "marked at the exit";
    // The installer's own files stay: a second stage might need them.
    EXPECT_TRUE(exists(folder + L"\\" + kLeftFile));
    EXPECT_FALSE(exists(folder + L"\\" + kSetupName));
    remove_tree(folder);
    clear_pending_deletes();
}

TEST_F(Installs, InstallerDoesWithItsOwnFileWhatItCouldDoAlone)
{
    // Read with no sharing, opened for DELETE, renamed, deleted: as alone, from a
    // download folder, so under the launcher.
    const char *const opens[] = {"open_exclusive", "open_delete", "rename_self", "delete_self"};
    SetEnvironmentVariableW(kSelfOpensVar, L"1");
    SetEnvironmentVariableW(kHoldVar, NULL);
    const std::wstring alone = fresh_dir(L"e2e-alone") + L"\\setup.exe";
    ASSERT_TRUE(CopyFileW(test_installer_program().c_str(), alone.c_str(), FALSE)) << utf8(alone);
    Launcher by_itself;
    ASSERT_TRUE(by_itself.start(alone));
    EXPECT_EQ(0u, by_itself.wait_exit());

    Launcher l;
    HWND menu;
    auto runs = install_with(kSelfOpensVar, 2, l, &menu);
    ASSERT_NE(nullptr, menu);
    ASSERT_EQ(2u, runs.size());
    EXPECT_TRUE(wait_for_menu_back(menu)) << "the menu did not come back";
    for (const char *open : opens) {
        // Both records must say: two that say nothing would be equal too.
        ASSERT_TRUE(runs[0].count(open) && runs[1].count(open)) << "no " << open << " in the installer's records";
        printf("  %s: alone %s, under the launcher %s\n", open, runs[0].at(open).c_str(), runs[1].at(open).c_str());
        EXPECT_EQ(runs[0].at(open), runs[1].at(open)) << open;
    }
    EXPECT_EQ("", left_in_temp(temp)) << "left in the temporary directory";
    close_menu(l, menu);
}

// Once a message posted to `menu` now has been handled, so has everything queued
// for it before, an install that any of it started included: the queue is taken
// in order. The message lights the Exit button, which is put back at once.
bool queue_taken(HWND menu)
{
    HWND exit = GetDlgItem(menu, IDOK);
    PostMessageW(exit, BM_SETSTATE, TRUE, 0);
    const bool taken = wait_until([&] {
        DWORD_PTR state = 0;
        return SendMessageTimeoutW(exit, BM_GETSTATE, 0, 0, SMTO_NORMAL, 5000, &state) && (state & BST_PUSHED);
    }, 30000);
    SendMessageTimeoutW(exit, BM_SETSTATE, FALSE, 0, SMTO_NORMAL, 5000, NULL);
    return taken;
}

TEST_F(Installs, CommandsThatQueuedDuringAnInstallAreNotActedOn)
{
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, g_launcher);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_INSTALL_MAIN);
    ASSERT_EQ(1u, wait_records(1).size());

    // While the installer runs: commands sent (answered at once) and posted (queued
    // for the hidden menu), a close, and a double click on an install button.
    HWND button = GetDlgItem(menu, IDC_INSTALL_SERVICE);
    DWORD_PTR ignored;
    EXPECT_NE(0, SendMessageTimeoutW(menu, WM_COMMAND, IDC_INSTALL_SERVICE, 0, SMTO_NORMAL, 10000, &ignored))
        << "a command sent during the install did not come back";
    SendMessageTimeoutW(menu, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &ignored);
    PostMessageW(menu, WM_COMMAND, IDC_INSTALL_MAIN, 0);
    PostMessageW(menu, WM_COMMAND, IDOK, 0);
    PostMessageW(menu, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(menu, WM_CLOSE, 0, 0);
    PostMessageW(button, BM_CLICK, 0, 0);
    for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        PostMessageW(button, m, m == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(5, 5));
    // Space on a button clicks it.
    PostMessageW(button, WM_KEYDOWN, VK_SPACE, 0x00390001);
    PostMessageW(button, WM_KEYUP, VK_SPACE, 0xC0390001);
    // The sent command came back, so the launcher has dealt with it: an install it
    // had started would have held it until its own installer, which waits for the
    // release, ended. The posted ones wait in the queue until the install is over.
    EXPECT_EQ(1u, read_records(record).size()) << "an install started inside the install";

    SetEvent(release);
    EXPECT_TRUE(wait_for_menu_back(menu)) << "the menu did not come back";
    EXPECT_TRUE(queue_taken(menu)) << "the launcher did not take what was queued for it";
    EXPECT_EQ(STILL_ACTIVE, l.wait_exit(0)) << "the launcher ended";
    EXPECT_TRUE(IsWindowVisible(menu)) << "the menu did not stay";
    EXPECT_EQ(1u, read_records(record).size()) << "an install that nobody asked for";

    // A command posted once the menu is back is acted on: it starts an install (what
    // is posted behind it meanwhile is dropped with the rest of that install's queue).
    PostMessageW(menu, WM_COMMAND, IDC_INSTALL_MAIN, 0);
    EXPECT_EQ(2u, wait_records(2).size()) << "a command posted to the menu once it was back was not acted on";
    EXPECT_TRUE(wait_for_menu_back(menu));
    close_menu(l, menu);
}

TEST_F(Installs, AClickTheMomentTheMenuIsBackIsActedOn)
{
    // show_click.dll posts a click on Exit the instant the menu shows again: what
    // queued during the install is gone by then, and a user's click is not.
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, g_launcher);
    ASSERT_NE(nullptr, menu);
    ASSERT_TRUE(inject_library(l.process.hProcess, beside_test_program(L"show_click.dll")));
    click(menu, IDC_INSTALL_MAIN);
    ASSERT_EQ(1u, wait_records(1).size());
    SetEvent(release);
    EXPECT_EQ(0u, l.wait_exit(10000)) << "the click on Exit was dropped with what had queued";
}

// What decides the menu's answer to Enter, read from outside: the default ID, the
// control with the focus, and the push buttons drawn as the default one.
struct EnterTarget {
    DWORD_PTR default_id = 0;
    HWND focus = NULL;
    std::string drawn_default;
    bool operator==(const EnterTarget &o) const
    {
        return default_id == o.default_id && focus == o.focus && drawn_default == o.drawn_default;
    }
};

std::ostream &operator<<(std::ostream &out, const EnterTarget &t)
{
    return out << "default ID " << std::hex << t.default_id << std::dec << ", focus on control "
               << (t.focus ? GetDlgCtrlID(t.focus) : 0) << ", drawn as the default: " << t.drawn_default;
}

EnterTarget enter_target(HWND menu)
{
    EnterTarget t;
    SendMessageTimeoutW(menu, DM_GETDEFID, 0, 0, SMTO_NORMAL, 5000, &t.default_id);
    // Wine answers for the foreground thread only: the menu is back, so that is the launcher's.
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    if (GetGUIThreadInfo(0, &gui) && gui.hwndActive == menu) t.focus = gui.hwndFocus;
    for (int id : {IDC_INSTALL_MAIN, IDC_DETAIL_MAIN, IDC_INSTALL_SERVICE, IDC_DETAIL_SERVICE, IDOK})
        if ((GetWindowLongW(GetDlgItem(menu, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            t.drawn_default += std::to_string(id) + " ";
    return t;
}

TEST_F(Installs, DialogMessagesDuringAnInstallLeaveTheMenuAsTheClickLeftIt)
{
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, g_launcher);
    ASSERT_NE(nullptr, menu);
    HWND other = GetDlgItem(menu, IDC_INSTALL_SERVICE);
    size_t n = 0;
    auto install = [&](const std::function<void()> &meanwhile) {
        ResetEvent(release);
        click(menu, IDC_INSTALL_MAIN);
        n++;
        ASSERT_EQ(n, wait_records(n).size());
        meanwhile();
        SetEvent(release);
        ASSERT_TRUE(wait_for_menu_back(menu)) << "the menu did not come back";
    };

    // An install that nobody disturbs: the default button and the focus as the click left them.
    install([] {});
    ASSERT_FALSE(HasFatalFailure());
    const EnterTarget undisturbed = enter_target(menu);
    EXPECT_EQ(DWORD_PTR(MAKELONG(IDOK, DC_HASDEFID)), undisturbed.default_id) << undisturbed;
    EXPECT_EQ(GetDlgItem(menu, IDC_INSTALL_MAIN), undisturbed.focus) << undisturbed;
    EXPECT_EQ("1 ", undisturbed.drawn_default) << undisturbed;

    RECT frame;
    GetWindowRect(menu, &frame);
    const LPARAM icon = MAKELPARAM(frame.left + GetSystemMetrics(SM_CXSIZEFRAME) + 4, frame.top + 8);
    struct Case { const char *what; HWND to; UINT message; WPARAM wparam; LPARAM lparam; };
    const Case cases[] = {
        {"a double click on the system-menu icon", menu, WM_NCLBUTTONDBLCLK, HTSYSMENU, icon},
        {"DM_SETDEFID naming the other install button", menu, DM_SETDEFID, IDC_INSTALL_SERVICE, 0},
        {"WM_NEXTDLGCTL naming the other install button", menu, WM_NEXTDLGCTL, (WPARAM)other, TRUE},
        {"WM_NEXTDLGCTL to the next control", menu, WM_NEXTDLGCTL, 0, FALSE},
    };
    for (const Case &c : cases) {
        for (bool post : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (post ? ", posted" : ", sent"));
            install([&] {
                DWORD_PTR ignored;
                if (post) EXPECT_TRUE(PostMessageW(c.to, c.message, c.wparam, c.lparam));
                else EXPECT_NE(0, SendMessageTimeoutW(c.to, c.message, c.wparam, c.lparam, SMTO_NORMAL, 10000, &ignored));
            });
            if (HasFatalFailure()) return;
            Sleep(500);  // what a queued message set off would have run by now
            ASSERT_EQ(STILL_ACTIVE, l.wait_exit(0)) << "the launcher ended";
            EXPECT_TRUE(IsWindowVisible(menu)) << "the menu did not stay";
            EXPECT_EQ(undisturbed, enter_target(menu));
            EXPECT_EQ(n, read_records(record).size()) << "an install that nobody asked for";
        }
    }

    // And Enter, as the keyboard delivers it to the focus, does what it did: Exit.
    HWND focus = enter_target(menu).focus;
    ASSERT_NE(nullptr, focus) << "the menu is not the active window";
    PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(focus, WM_KEYUP, VK_RETURN, 0xC01C0001);
    EXPECT_EQ(0u, l.wait_exit()) << "Enter did not end the launcher";
    EXPECT_EQ(n, read_records(record).size()) << "Enter started an install";
}

// The visible dialogs of process `pid` other than its menu: its message boxes.
int boxes_of(DWORD pid, HWND menu)
{
    int n = 0;
    for (HWND w = FindWindowW(L"#32770", NULL); w; w = FindWindowExW(NULL, w, L"#32770", NULL)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        n += owner == pid && w != menu && IsWindowVisible(w);
    }
    return n;
}

TEST_F(Installs, CommandsWhileAFailureBoxIsUpAreNotActedOn)
{
    // The box's own loop handles what is posted and sent to the menu meanwhile: an
    // install started from there would run inside the first one's box.
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, launcher_build(L"fault-missing"));
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_INSTALL_SERVICE);
    HWND box = wait_box(l, menu);
    ASSERT_NE(nullptr, box);
    PostMessageW(menu, WM_COMMAND, IDC_INSTALL_SERVICE, 0);
    DWORD_PTR ignored;
    EXPECT_NE(0, SendMessageTimeoutW(menu, WM_COMMAND, IDC_INSTALL_SERVICE, 0, SMTO_NORMAL, 10000, &ignored));
    Sleep(1000);  // a second install would have failed by now
    EXPECT_EQ(1, boxes_of(l.process.dwProcessId, menu)) << "boxes of the launcher";
    EXPECT_TRUE(IsWindowVisible(menu)) << "the menu hid for another install";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_for_menu_back(menu));
    Sleep(500);
    EXPECT_EQ(0, boxes_of(l.process.dwProcessId, menu)) << "a box after the first";
    close_menu(l, menu);
}

TEST_F(Installs, ShippedStandInInstallersRunAndLeaveNothing)
{
    if (!LOCKMERE_SHIPS_STANDINS) GTEST_SKIP() << "this build ships the release engineer's installers";
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, g_shipped);
    ASSERT_NE(nullptr, menu);
    for (int button : {IDC_INSTALL_MAIN, IDC_INSTALL_SERVICE}) {
        SCOPED_TRACE(button);
        MadeWindows made(l.process.dwProcessId);
        click(menu, button);
        // The stand-in says what it stands in for in a window of its own process.
        HWND box = NULL;
        wait_until([&] {
            box = FindWindowW(L"#32770", NULL);
            for (; box; box = FindWindowExW(NULL, box, L"#32770", NULL)) {
                DWORD pid = 0;
                GetWindowThreadProcessId(box, &pid);
                if (pid != l.process.dwProcessId && IsWindowVisible(box)) return true;
            }
            return false;
        }, 20000);
        ASSERT_NE(nullptr, box) << "no stand-in installer window";
        EXPECT_EQ(std::vector<std::string>(), made.stop()) << "windows the launcher made before its installer ran";
        EXPECT_NE(std::string::npos, utf8(window_text(box)).find("stand-in"));
        EXPECT_FALSE(IsWindowVisible(menu));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(wait_for_menu_back(menu));
        EXPECT_TRUE(wait_until([&] { return left_in_temp(temp).empty(); }, 5000)) << "left in the temporary folder";
    }
    close_menu(l, menu);
}

TEST_F(Installs, SecondLauncherEndsAtOnceAndShowsNothing)
{
    auto second_ends_quietly = [&](const char *when) {
        SCOPED_TRACE(when);
        Launcher second;
        ASSERT_TRUE(second.start(g_launcher));
        const DWORD code = second.wait_exit(10000);
        EXPECT_EQ(0u, code);
        EXPECT_EQ(nullptr, find_dialog_of(second.process.dwProcessId));
    };

    Launcher first;
    HWND menu = start_and_wait_for_menu(first, g_launcher);
    ASSERT_NE(nullptr, menu);
    second_ends_quietly("while the menu shows");

    click(menu, IDC_INSTALL_MAIN);
    ASSERT_EQ(1u, wait_records(1).size());
    second_ends_quietly("while an installer runs");
    EXPECT_FALSE(IsWindowVisible(menu)) << "the first launcher changed";
    SetEvent(release);
    EXPECT_TRUE(wait_for_menu_back(menu));
    close_menu(first, menu);

    Launcher next;
    HWND again = start_and_wait_for_menu(next, g_launcher);
    EXPECT_NE(nullptr, again) << "the mutex was not given up";
    if (again) close_menu(next, again);
}

TEST_F(Installs, MutexOfThatNameHeldElsewhereEndsTheLauncherQuietly)
{
    // Other programs of the product look for the running launcher by this name.
    HANDLE mutex = CreateMutexW(NULL, TRUE, kMutexName);
    ASSERT_NE(nullptr, mutex);
    ASSERT_NE((DWORD)ERROR_ALREADY_EXISTS, GetLastError()) << "a launcher is still running";
    Launcher l;
    ASSERT_TRUE(l.start(g_launcher));
    EXPECT_EQ(0u, l.wait_exit(10000));
    EXPECT_EQ(nullptr, find_dialog_of(l.process.dwProcessId));
    CloseHandle(mutex);
}

TEST_F(Installs, BroadcastsAreAnsweredWhileTheInstallerRunsAndWhileThePayloadDecodes)
{
    {
        SCOPED_TRACE("an installer that broadcasts WM_SETTINGCHANGE");
        Launcher l;
        HWND menu;
        auto runs = install_with(kBroadcastVar, 2, l, &menu);
        ASSERT_NE(nullptr, menu);
        if (runs.size() == 1) {
            // Hung in its broadcast: end it, so that the launcher can be ended too.
            HANDLE installer = OpenProcess(PROCESS_TERMINATE, FALSE, (DWORD)atol(runs[0]["pid"].c_str()));
            if (installer) TerminateProcess(installer, 1), CloseHandle(installer);
        }
        ASSERT_EQ(2u, runs.size()) << "the installer's broadcast never came back";
        EXPECT_LT(atol(runs[1]["broadcast_ms"].c_str()), 2000) << runs[1]["broadcast_ms"] << " ms";
        EXPECT_TRUE(wait_for_menu_back(menu));
        close_menu(l, menu);
    }
    {
        SCOPED_TRACE("a broadcast from elsewhere while a large payload decodes");
        fresh_installer_env(L"e2e-slow", L"LockmereE2eRelease", &temp, &record);
        ResetEvent(release);
        Launcher l;
        HWND menu = start_and_wait_for_menu(l, launcher_build(L"fault-slow"));
        ASSERT_NE(nullptr, menu);
        click(menu, IDC_INSTALL_MAIN);
        ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(menu); }, 10000));
        Broadcast b;
        EXPECT_TRUE(b.send(15000)) << "the broadcast did not come back";
        EXPECT_LT(b.took, 1000u) << "ms for the broadcast";
        printf("  broadcast during the decode: %lu ms\n", b.took);
        EXPECT_TRUE(read_records(record).empty()) << "the decode was over before the broadcast came back";
        EXPECT_EQ(1u, wait_records(1).size());
        SetEvent(release);
        EXPECT_TRUE(wait_for_menu_back(menu));
        close_menu(l, menu);
    }
}

TEST_F(Installs, BroadcastsAreAnsweredWhileTheLauncherChecksItsOwnFile)
{
    // With slow.dll the check of the 16 MB launcher takes over a second.
    Launcher l;
    HWND menu = start_slow(l);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_INSTALL_MAIN);
    ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(menu); }, 10000));
    Broadcast b;
    EXPECT_TRUE(b.send(15000)) << "the broadcast did not come back";
    EXPECT_EQ("", left_in_temp(temp)) << "the check was over before the broadcast came back, after " << b.took
                                        << " ms";
    EXPECT_LT(b.took, 1000u) << "ms for the broadcast";
    printf("  broadcast during the check: %lu ms\n", b.took);
    EXPECT_EQ(1u, wait_records(1).size());
    SetEvent(release);
    EXPECT_TRUE(wait_for_menu_back(menu));
    close_menu(l, menu);
}

// A window of the driver in front, as the one a user had turned to.
struct Elsewhere {
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"elsewhere", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, NULL,
                                  NULL, NULL, NULL);
    Elsewhere()
    {
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(window);
    }
    ~Elsewhere() { DestroyWindow(window); }
};

// The highlighted pixels on the middle row of `window`'s client area, as the
// screen shows them: the filled part of the progress bar.
long bar_pixels(HWND window)
{
    RECT c;
    GetClientRect(window, &c);
    POINT at = {0, c.bottom / 2};
    ClientToScreen(window, &at);
    HDC screen = GetDC(NULL), row = CreateCompatibleDC(screen);
    HBITMAP bits = CreateCompatibleBitmap(screen, c.right, 1);
    HGDIOBJ old = SelectObject(row, bits);
    BitBlt(row, 0, 0, c.right, 1, screen, at.x, at.y, SRCCOPY);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    long n = 0;
    for (int x = 0; x < c.right; x++) n += GetPixel(row, x, 0) == highlight;
    SelectObject(row, old);
    DeleteObject(bits);
    DeleteDC(row);
    ReleaseDC(NULL, screen);
    return n;
}

TEST_F(Installs, ProgressShowsForALongUnpackAndIsGoneBeforeTheInstallerStarts)
{
    const std::wstring probe_log = fresh_log(L"progress-probe", kProbeLogVar);
    Launcher l;
    HWND menu = start_slow(l);
    ASSERT_NE(nullptr, menu);
    // The menu moved away from the screen's centre, and the user's own window in front.
    SetWindowPos(menu, NULL, 24, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Elsewhere other;
    ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }, 5000));
    MadeWindows made(l.process.dwProcessId);
    const DWORD clicked = GetTickCount();
    click(menu, IDC_INSTALL_MAIN);
    HWND progress = wait_progress(l);
    ASSERT_NE(nullptr, progress) << "no progress window during a long unpack";
    EXPECT_EQ(other.window, GetForegroundWindow()) << "the progress window took the foreground";
    // Timed from the click: it shows while the launcher still checks its own file,
    // before the job has made anything.
    const DWORD shown = GetTickCount() - clicked;
    EXPECT_EQ("", left_in_temp(temp)) << "shown only once the unpack had begun, " << shown << " ms after the click";
    EXPECT_GE(shown, 400u) << "shown before about half a second had passed";
    EXPECT_FALSE(IsWindowVisible(menu));
    EXPECT_EQ(item_text(menu, IDC_INSTALL_MAIN), utf8(window_text(progress))) << "the install button's caption";

    // The bar as the screen shows it, sampled until a moment into the unpack: it
    // fills while the launcher checks its own file (that is its share of the bar)
    // and never goes back. The pixels are read first: while the folder is still not
    // there afterwards, they were painted during the check.
    std::vector<long> bar;
    long during_check = 0;
    for (DWORD decoding_since = 0; IsWindow(progress) && (!decoding_since || GetTickCount() - decoding_since < 300);) {
        bar.push_back(bar_pixels(progress));
        if (left_in_temp(temp).empty()) during_check = std::max(during_check, bar.back());
        else if (!decoding_since) decoding_since = GetTickCount();
        Sleep(20);
    }
    EXPECT_GT(during_check, 0) << "the bar stayed empty while the launcher checked its own file (" << bar.size()
                               << " samples)";
    for (size_t i = 1; i < bar.size(); i++)
        EXPECT_GE(bar[i], bar[i - 1] - 1) << "the bar went back from " << bar[i - 1] << " to " << bar[i] << " pixels";
    // There is nothing to cancel: a close that another program sends is not obeyed.
    DWORD_PTR ignored;
    SendMessageTimeoutW(progress, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &ignored);
    EXPECT_TRUE(IsWindow(progress)) << "a close from another program destroyed the progress window";

    // The icons, read from inside the launcher (from outside Wine answers 0 for both).
    auto seen = probe_launcher(l, probe_log);
    SetEnvironmentVariableW(kProbeLogVar, NULL);
    EXPECT_NE(0u, seen["menu_icon"]) << "the menu has no icon";
    EXPECT_NE(0u, seen["menu_small_icon"]) << "the menu has no small icon";
    EXPECT_EQ(seen["menu_icon"], seen["progress_icon"]) << "the progress window's icon";
    EXPECT_EQ(seen["menu_small_icon"], seen["progress_small_icon"]) << "the progress window's small icon";
    EXPECT_FALSE(IsWindowEnabled(progress)) << "the progress window takes input";
    RECT m, w;
    GetWindowRect(menu, &m);
    GetWindowRect(progress, &w);
    EXPECT_LE(abs((m.left + m.right) - (w.left + w.right)), 1) << "not centred where the menu was";
    EXPECT_LE(abs((m.top + m.bottom) - (w.top + w.bottom)), 1) << "not centred where the menu was";
    // The bar grows while the launcher unpacks: it is painted as it goes.
    const long first = bar_pixels(progress);
    EXPECT_TRUE(wait_until([&] { return IsWindow(progress) && bar_pixels(progress) > first + 2; }, 20000))
        << "the bar stayed at " << first << " pixels";

    auto runs = wait_records(1);
    // The watch that sees no progress window for a small payload sees this one.
    const std::vector<std::string> classes = made.stop();
    EXPECT_EQ(1, std::count(classes.begin(), classes.end(), utf8(kProgressClass)))
        << "progress windows the watch saw made";
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("none", runs[0].at("progress_window")) << "still there when the installer started";
    SetEvent(release);
    EXPECT_TRUE(wait_for_menu_back(menu));
    EXPECT_EQ(nullptr, find_box(l, menu));
    close_menu(l, menu);
}

// The PE checksum field of an image: 88 bytes into the optional header.
size_t checksum_at(const Bytes &exe)
{
    const size_t pe = exe[0x3C] | exe[0x3D] << 8 | exe[0x3E] << 16 | (size_t)exe[0x3F] << 24;
    return pe + 4 + 20 + 64;
}

// A copy of the launcher with a change to its bytes: `at` is a byte of the first
// payload at an even offset, neither 0x00 nor 0xFF.
struct Damage {
    const char *name;
    void (*apply)(Bytes *exe, size_t at);
    bool runs;  // the copy still installs
};

void PrintTo(const Damage &d, std::ostream *out) { *out << d.name; }

// A byte at an even offset is the low half of a 16-bit word of the sum: one more
// raises the sum, one less lowers it.
void flip_a_bit(Bytes *exe, size_t at) { (*exe)[at] ^= 0x01; }
void one_more(Bytes *exe, size_t at) { (*exe)[at]++; }
void one_less(Bytes *exe, size_t at) { (*exe)[at]--; }
void cut_16_bytes(Bytes *exe, size_t) { exe->resize(exe->size() - 16); }
// A build that stores no checksum is not checked, and runs.
void clear_the_checksum(Bytes *exe, size_t)
{
    const size_t field = checksum_at(*exe);
    for (size_t i = 0; i < 4; i++) (*exe)[field + i] = 0;
}

class DamagedCopy : public Installs, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedCopy, RefusesEveryInstallOrRunsUnchecked)
{
    const Damage &d = GetParam();
    Bytes exe;
    ASSERT_TRUE(read_file(g_launcher, &exe));
    // The first payload's header: properties 0x5D and a 16 MiB dictionary.
    const unsigned char header[] = {0x5D, 0x00, 0x00, 0x00, 0x01};
    const auto payload = std::search(exe.begin(), exe.end(), header, header + sizeof header);
    ASSERT_NE(exe.end(), payload);
    size_t even = (payload - exe.begin()) + 200;
    even &= ~(size_t)1;
    while (exe[even] == 0x00 || exe[even] == 0xFF) even += 2;
    d.apply(&exe, even);

    SetEnvironmentVariableW(kHoldVar, NULL);
    const std::wstring copy = fresh_dir(L"damaged") + L"\\LocmerSSgi_Setup.exe";
    ASSERT_TRUE(write_file(copy, exe));
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, copy);
    ASSERT_NE(nullptr, menu) << "the damaged copy did not start at all";
    size_t ran = 0;
    for (int button : {IDC_INSTALL_MAIN, IDC_INSTALL_SERVICE}) {
        click(menu, button);
        if (d.runs) {
            ran++;
            EXPECT_EQ(ran, wait_records(ran).size()) << "the installer did not run";
        } else {
            expect_failure_box(l, menu, button, ERROR_FILE_CORRUPT);
        }
        EXPECT_TRUE(wait_for_menu_back(menu));
    }
    EXPECT_EQ(d.runs ? 2u : 0u, read_records(record).size()) << "installers that ran";
    EXPECT_EQ("", left_in_temp(temp)) << "written to the temporary directory";
    close_menu(l, menu);
}

const Damage kDamages[] = {
    {"BitFlippedInAPayload", flip_a_bit, false},
    {"PayloadByteOneMore", one_more, false},
    {"PayloadByteOneLess", one_less, false},
    {"Last16BytesCutOff", cut_16_bytes, false},
    {"NoChecksumStored", clear_the_checksum, true},
};
INSTANTIATE_TEST_SUITE_P(, DamagedCopy, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

// Once a message sent to the running launcher's `menu` after a second one ended is
// answered, the running one has dealt with whatever the second asked of it.
void settled(HWND menu)
{
    DWORD_PTR ignored;
    EXPECT_NE(0, SendMessageTimeoutW(menu, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored))
        << "the running launcher did not answer";
}

// Starts a second launcher, which must end with 0 and show nothing of its own.
void start_second()
{
    Launcher second;
    ASSERT_TRUE(second.start(g_launcher));
    EXPECT_EQ(0u, second.wait_exit(10000));
    EXPECT_EQ(nullptr, find_dialog_of(second.process.dwProcessId));
}

TEST_F(Installs, SecondStartBringsTheRunningLaunchersWindowForward)
{
    {
        SCOPED_TRACE("the menu");
        Launcher l;
        HWND menu = start_and_wait_for_menu(l, g_launcher);
        ASSERT_NE(nullptr, menu);
        Elsewhere other;
        ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }, 5000));
        start_second();
        // As where nothing may come forward: once the running launcher is settled.
        settled(menu);
        EXPECT_EQ(menu, GetForegroundWindow()) << "the menu did not come forward";
        close_menu(l, menu);
    }
    {
        SCOPED_TRACE("a failure box");
        Launcher l;
        HWND menu = start_and_wait_for_menu(l, launcher_build(L"fault-missing"));
        ASSERT_NE(nullptr, menu);
        click(menu, IDC_INSTALL_SERVICE);
        HWND box = wait_box(l, menu);
        ASSERT_NE(nullptr, box);
        Elsewhere other;
        ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }, 5000));
        start_second();
        EXPECT_TRUE(wait_until([&] { return GetForegroundWindow() == box; }, 5000));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(wait_for_menu_back(menu));
        close_menu(l, menu);
    }
    {
        SCOPED_TRACE("the progress window");
        Launcher l;
        HWND menu = start_slow(l);
        ASSERT_NE(nullptr, menu);
        click(menu, IDC_INSTALL_MAIN);
        HWND progress = wait_progress(l);
        ASSERT_NE(nullptr, progress);
        Elsewhere other;
        ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }, 5000));
        start_second();
        EXPECT_TRUE(wait_until([&] { return GetForegroundWindow() == progress; }, 5000));
        EXPECT_EQ(1u, wait_records(1).size());
        SetEvent(release);
        EXPECT_TRUE(wait_for_menu_back(menu));
        close_menu(l, menu);
    }
    {
        SCOPED_TRACE("the installer's own window is up");
        ResetEvent(release);
        Launcher l;
        HWND menu = start_and_wait_for_menu(l, g_launcher);
        ASSERT_NE(nullptr, menu);
        const size_t before = read_records(record).size();
        click(menu, IDC_INSTALL_MAIN);
        ASSERT_EQ(before + 1, wait_records(before + 1).size());
        Elsewhere other;
        ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }, 5000));
        start_second();
        settled(menu);
        EXPECT_EQ(other.window, GetForegroundWindow()) << "something came forward over the installer";
        EXPECT_FALSE(IsWindowVisible(menu));
        SetEvent(release);
        EXPECT_TRUE(wait_for_menu_back(menu));
        close_menu(l, menu);
    }
}

// `base` and then names of at most `name` characters, `inside` the first of them,
// to exactly `length` characters: a temporary directory that is never made.
std::wstring path_of_length(const std::wstring &base, size_t length, const std::wstring &inside, size_t name = 50)
{
    std::wstring path = base + L"\\" + inside;
    while (path.size() < length) {
        if (path.back() != L'\\') path += L'\\';
        path += std::wstring(std::min<size_t>(name, length - path.size()), L'n');
    }
    return path;
}

// The message font, as message boxes draw in it, selected into a screen DC.
struct MessageFont {
    HDC dc = GetDC(NULL);
    HFONT font = NULL;
    HGDIOBJ previous = NULL;
    MessageFont()
    {
        NONCLIENTMETRICSW metrics = {};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            font = CreateFontIndirectW(&metrics.lfMessageFont);
        if (font) previous = SelectObject(dc, font);
    }
    ~MessageFont()
    {
        if (previous) SelectObject(dc, previous);
        if (font) DeleteObject(font);
        ReleaseDC(NULL, dc);
    }
    // As the box draws it: Wine measures a left-to-right mark as nothing but draws
    // it as a blank, which cut the line at the box's edge.
    long width(const std::wstring &text) const
    {
        SIZE size = {}, blank = {};
        GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &size);
        GetTextExtentPoint32W(dc, L" ", 1, &blank);
        return size.cx + blank.cx * (long)std::count(text.begin(), text.end(), wchar_t(0x200E));
    }
};

// Half the width of the work area of `menu`'s monitor: what a line of the path may take.
long line_room(HWND menu)
{
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(menu, MONITOR_DEFAULTTONEAREST), &info);
    return (info.rcWork.right - info.rcWork.left) / 2;
}

TEST_F(Installs, FailureBoxForALongPathFitsTheScreenAndReadsInOrder)
{
    const wchar_t RLO = 0x202E, PDF = 0x202C, LRM = 0x200E;
    // Too long for the job's paths, so refused before anything is made: the box
    // names it. One holds an override in a name, as a file name may; one Hebrew
    // names, whose backslashes would take their direction; one short names, whose
    // lines tell the message font from another. Only a user's temporary directory
    // can be that long: a limited user's launcher.
    const struct { const char *what; const char *shot; std::wstring folder; bool marks; } cases[] = {
        {"a 250-character path", "failure-long", path_of_length(temp, 250, L"long"), false},
        {"a 250-character path with U+202E in a name", "failure-bidi",
         path_of_length(temp, 250, L"report" + std::wstring(1, RLO) + L"fdp.exe"), false},
        {"a 250-character path with Hebrew names", "failure-rtl",
         path_of_length(temp, 250, L"\u05D0\u05D1\u05D2\\\u05D3\u05D4\u05D5\\1\\2\\Temp"), true},
        {"a 250-character path of short names", "failure-short", path_of_length(temp, 250, L"short", 9), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        set_temp_dir(c.folder);
        Launcher l;
        HWND menu = start_and_wait_for_menu(l, g_launcher);
        ASSERT_NE(nullptr, menu);
        ASSERT_TRUE(run_as_limited_user(l));
        click(menu, IDC_INSTALL_SERVICE);
        HWND box = wait_box(l, menu);
        ASSERT_NE(nullptr, box) << "no failure box";
        screenshot(c.shot);
        RECT r, work;
        GetWindowRect(box, &r);
        EXPECT_TRUE(fits_screen_of(box, menu, &work))
            << "the box spans x " << r.left << " to " << r.right << ", y " << r.top << " to " << r.bottom
            << "; the work area x " << work.left << " to " << work.right << ", y " << work.top << " to " << work.bottom;

        // The path in lines, then the reason; the path's text, with the box's
        // directional formatting taken out, is the folder's.
        const std::wstring text = box_text(box);
        std::vector<std::wstring> lines;
        for (size_t at = 0;;) {
            const size_t nl = text.find(L'\n', at);
            lines.push_back(text.substr(at, nl == std::wstring::npos ? nl : nl - at));
            if (nl == std::wstring::npos) break;
            at = nl + 1;
        }
        ASSERT_GE(lines.size(), 3u) << "the path is on one line: " << utf8(text);
        EXPECT_EQ(system_text(ERROR_FILENAME_EXCED_RANGE), utf8(lines.back()));
        std::wstring shown, folder = c.folder + L"\\";
        const MessageFont font;
        const long room = line_room(menu);
        for (size_t n = 0; n + 1 < lines.size(); n++) {
            const std::wstring &line = lines[n];
            printf("  line %zu: %zu characters, %ld of %ld pixels\n", n + 1, line.size(), font.width(line), room);
            for (size_t k = 0; k < line.size(); k++) {
                if (line[k] == RLO) {
                    EXPECT_EQ(PDF, line[k + 1]) << "the override is not closed where it opens";
                }
                if (line[k] == L'\\') {
                    // A mark after each backslash where right-to-left names would take its direction, else none.
                    EXPECT_EQ(c.marks, k + 1 < line.size() && line[k + 1] == LRM) << "line " << n + 1 << " at " << k;
                }
                if ((line[k] < 0x202A || line[k] > 0x202E) && line[k] != LRM) shown += line[k];
            }
            // Measured in the box's font: each line fits, and the next line's first
            // name (to its backslash) would not have.
            EXPECT_LE(font.width(line), room) << "line " << n + 1 << " is wider than its room";
            if (n + 2 < lines.size()) {
                const std::wstring &next = lines[n + 1];
                size_t piece = next.find(L'\\');
                piece = piece == std::wstring::npos ? next.size() : piece + 1;
                if (piece < next.size() && next[piece] == LRM) piece++;
                EXPECT_GT(font.width(line + next.substr(0, piece)), room)
                    << "line " << n + 1 << " had room for the next line's first name";
            }
        }
        folder.erase(std::remove(folder.begin(), folder.end(), RLO), folder.end());
        EXPECT_EQ(utf8(folder), utf8(shown));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(wait_for_menu_back(menu));
        close_menu(l, menu);
    }
}

// For people to look at: the progress window and a failure box, in each language
// and at 96 and 144 DPI.
TEST_F(Installs, ScreensOfTheProgressWindowAndAFailureBox)
{
    {
        Launcher l;
        HWND menu = start_slow(l);
        ASSERT_NE(nullptr, menu);
        click(menu, IDC_INSTALL_MAIN);
        ASSERT_NE(nullptr, wait_progress(l));
        Sleep(300);  // the bar part way
        screenshot("progress");
        EXPECT_EQ(1u, wait_records(1).size());
        SetEvent(release);
        EXPECT_TRUE(wait_for_menu_back(menu));
        close_menu(l, menu);
    }
    {
        // A limited user's temporary directory that is not there: its path, then the system's text.
        set_temp_dir(temp + L"\\missing");
        Launcher l;
        HWND menu = start_and_wait_for_menu(l, g_launcher);
        ASSERT_NE(nullptr, menu);
        ASSERT_TRUE(run_as_limited_user(l));
        click(menu, IDC_INSTALL_SERVICE);
        HWND box = wait_box(l, menu);
        ASSERT_NE(nullptr, box);
        screenshot("failure");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(wait_for_menu_back(menu));
        close_menu(l, menu);
    }
}

}  // namespace

