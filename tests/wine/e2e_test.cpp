// The real LocmerSSgi_Setup.exe under Wine, driven from outside as a user would:
// find the menu, read its texts, click, press keys, close it.
//   e2e_tests.exe SHIPPED-EXE TEST-LAUNCHER-EXE en|ja URL-RECORDER [gtest options]
// SHIPPED-EXE carries the default payloads; TEST-LAUNCHER-EXE is the same program
// carrying recording installers (tests/wine/test_installer.cpp).
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>

#include "driver.h"
#include "resource_ids.h"
#include "test_env.h"

namespace {

std::wstring g_shipped, g_launcher, g_recorder;
std::string g_lang;

struct MenuTexts {
    const char *title, *install_main, *install_service, *desc_main, *desc_service, *note, *exit, *detail;
    const char *url_main, *url_service;
};

const MenuTexts kEnglish = {
    "Lockmere##g(i version) Setup Menu",
    "Lockmere##g Ver.5.1.2i Installation",
    "Lockmere RAV Aruriri Ver.2.1.0 Installation",
    "Please install it to your PC in order to installing security function to USB drive.",
    "Please install it to the PC which USB drive used.\nThis software is to make Lockmere can be run in a limited account.",
    "Security can be released without installing the following software, but we recommend you install it to your usually used PC for ease of use.",
    "E&xit",
    "Detail",
    "/en/outline.html",
    "/en/ravaruriri.html",
};

const MenuTexts kJapanese = {
    "Lockmere##g(iバージョン) セットアップメニュー",
    "Lockmere##g Ver.5.1.2i インストール",
    "LockmerePROサービス Ver.2.1.0 インストール",
    "USBメモリにセキュリティ機能をインストールするために利用されるＰＣにインストールして下さい。",
    "USBメモリを利用されるＰＣにインストールして下さい。\nUSBメモリを制限付きアカウントで利用できるようにするためのソフトウェアです。",
    "以下のソフトは通常インストールしなくてもセキュリティ解除できますが、より使いやすくするため普段ご利用のＰＣにインストールされることをお勧めしています。",
    "終了(&X)",
    "詳細",
    "/ja/outline.html",
    "/ja/ravaruriri.html",
};

const MenuTexts &texts() { return g_lang == "ja" ? kJapanese : kEnglish; }

// The launcher built with other payloads, in a folder beside tests/launcher.
std::wstring launcher_build(const wchar_t *build)
{
    const std::wstring tests = g_launcher.substr(0, g_launcher.rfind(L'\\', g_launcher.rfind(L'\\') - 1));
    return tests + L"\\" + build + L"\\LocmerSSgi_Setup.exe";
}

// For people to look at (layout, fonts, DPI): with-screenshot.sh saves the screen
// as NAME-<language>-<dpi>.png in the screenshot folder and says when it is done.
void screenshot(const char *name)
{
    char dir[1024], suffix[64];
    if (!GetEnvironmentVariableA("LOCKMERE_SCREENSHOT_DIR", dir, sizeof dir) ||
        !GetEnvironmentVariableA("LOCKMERE_SCREENSHOT_SUFFIX", suffix, sizeof suffix))
        return;
    const std::wstring png = windows_path((std::string(dir) + "/" + name + "-" + suffix + ".png").c_str());
    EXPECT_TRUE(write_file(png + L".ready", Bytes()));
    EXPECT_TRUE(wait_until([&] { return exists(png + L".done"); }, 30000)) << "no screenshot taken";
    DeleteFileW((png + L".done").c_str());
}

std::string item_text(HWND menu, int id) { return utf8(window_text(GetDlgItem(menu, id))); }

void click(HWND menu, int id) { PostMessageW(GetDlgItem(menu, id), BM_CLICK, 0, 0); }

// The system's own text for `error` in this locale, as the launcher's failure box
// shows it: its inserts filled, its closing blanks and line breaks trimmed.
std::string system_text(DWORD error)
{
    const DWORD_PTR inserts[9] = {(DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe",
                                  (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe",
                                  (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe", (DWORD_PTR)L"setup.exe"};
    wchar_t text[1024] = {0};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_MAX_WIDTH_MASK, NULL,
                   error, 0, text, 1024, (va_list *)inserts);
    std::string out = utf8(text);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\r' || out.back() == '\n')) out.pop_back();
    return out;
}

// A message box of the launcher: a visible dialog of its process other than the menu.
HWND find_box(const Launcher &l, HWND menu) { return find_window_of(l.process.dwProcessId, L"#32770", menu); }

HWND wait_box(const Launcher &l, HWND menu, DWORD ms = 20000)
{
    HWND box = NULL;
    wait_until([&] { return (box = find_box(l, menu)) != NULL; }, ms);
    return box;
}

// A launcher's progress window, when it shows: of process `pid`, or of any (0).
HWND progress_of(DWORD pid)
{
    return pid ? find_window_of(pid, kProgressWindowClass, NULL) : FindWindowW(kProgressWindowClass, NULL);
}

// Waits for `done` for up to `ms`, but for as long as the launcher `pid` (0: any)
// shows its progress window the clock starts again: a loaded machine unpacks
// slowly, not wrongly. Says what it waited for, and how long, when it gives up.
template <class Pred> bool wait_while_busy(DWORD pid, const char *what, Pred done, DWORD ms = 30000)
{
    const DWORD start = GetTickCount();
    DWORD since = start;
    for (;;) {
        if (done()) return true;
        if (progress_of(pid)) since = GetTickCount();
        if (GetTickCount() - since > ms) {
            ADD_FAILURE() << "waited " << GetTickCount() - start << " ms for " << what << " (" << ms
                          << " ms after the progress window was last seen)";
            return false;
        }
        Sleep(50);
    }
}

// The menu shown again after an install.
bool menu_back(HWND menu)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(menu, &pid);
    return wait_while_busy(pid, "the menu to come back", [&] { return IsWindowVisible(menu) != 0; });
}

// A log file in a fresh folder `dir`, named to the launcher (and what it loads) by `var`.
std::wstring fresh_log(const wchar_t *dir, const wchar_t *var)
{
    const std::wstring log = fresh_dir(dir) + L"\\log.txt";
    SetEnvironmentVariableW(var, log.c_str());
    return log;
}

// What probe.dll read from inside the launcher (call_library), its last line as
// name=value pairs: handles, private, gdi, user (decimal), menu_icon,
// menu_small_icon, progress_icon, progress_small_icon (hexadecimal). The probe
// writes to the log named by kProbeLogVar when the launcher started.
std::map<std::string, unsigned long> probe_launcher(const Launcher &l, const std::wstring &log)
{
    std::map<std::string, unsigned long> values;
    EXPECT_TRUE(call_library(l.process.hProcess, beside_test_program(L"probe.dll"), "probe_launcher"));
    Bytes data;
    read_file(log, &data);
    std::string text(data.begin(), data.end());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t start = text.rfind('\n');
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1) + " ";
    for (size_t at = 0, space; (space = line.find(' ', at)) != std::string::npos; at = space + 1) {
        const std::string pair = line.substr(at, space - at);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = pair.substr(0, eq);
        values[name] = strtoul(pair.c_str() + eq + 1, NULL, name.find("icon") == std::string::npos ? 10 : 16);
    }
    return values;
}

// The failure box for `error`, over the menu shown again: titled with the install
// button's caption, the temporary directory `folder` on its first line when the
// error concerns it, then the system's text; closed with OK.
void expect_failure_box(const Launcher &l, HWND menu, int button, DWORD error, const std::wstring &folder = L"")
{
    HWND box = wait_box(l, menu);
    ASSERT_NE(nullptr, box) << "no failure box";
    EXPECT_EQ(item_text(menu, button), utf8(window_text(box))) << "the box's caption";
    const std::string text = utf8(window_text(GetDlgItem(box, 0xFFFF)));
    EXPECT_EQ((folder.empty() ? "" : utf8(folder) + "\n") + system_text(error), text) << "error " << error;
    EXPECT_EQ(std::string::npos, text.find("%1")) << "an insert left unfilled";
    EXPECT_TRUE(IsWindowVisible(menu)) << "the box came before the menu was back";
    EXPECT_EQ(nullptr, progress_of(l.process.dwProcessId))
        << "the progress window stayed with the box";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_until([&] { return !IsWindow(box); }, 10000)) << "the box did not close";
}

// Starts the launcher `exe` (in `cwd` when given) and waits for its menu; NULL,
// with the reason, when either fails.
HWND started(Launcher &l, const std::wstring &exe, const wchar_t *cwd = NULL)
{
    if (!l.start(exe, cwd)) {
        ADD_FAILURE() << "could not start " << utf8(exe) << ": error " << GetLastError();
        return NULL;
    }
    HWND menu = l.wait_menu();
    if (!menu) ADD_FAILURE() << "no menu of " << utf8(exe) << " within 20 s";
    // Done with its start-up (its message loop waits for input): what a test then
    // does to it, a library loaded into it included, meets a launcher at rest.
    if (menu && WaitForInputIdle(l.process.hProcess, 10000) != 0) ADD_FAILURE() << "the launcher never went idle";
    return menu;
}

// Ends the launcher by its close box and expects exit code 0.
void close_menu(Launcher &l, HWND menu)
{
    PostMessageW(menu, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(0u, l.wait_exit());
}

TEST(Menu, TitleAndCaptionsInTheUsersLanguage)
{
    Launcher l;
    HWND menu = started(l, g_shipped);
    ASSERT_NE(nullptr, menu);
    const MenuTexts &t = texts();
    EXPECT_EQ(t.title, utf8(window_text(menu)));
    const struct { int id; const char *want; } items[] = {
        {IDC_INSTALL_MAIN, t.install_main}, {IDC_INSTALL_SERVICE, t.install_service},
        {IDC_DESC_MAIN, t.desc_main},       {IDC_DESC_SERVICE, t.desc_service},
        {IDC_NOTE, t.note},                 {IDOK, t.exit},
        {IDC_DETAIL_MAIN, t.detail},        {IDC_DETAIL_SERVICE, t.detail},
    };
    for (const auto &it : items) EXPECT_EQ(it.want, item_text(menu, it.id)) << "control " << it.id;
    for (int id : {IDC_INSTALL_MAIN, IDC_INSTALL_SERVICE, IDC_DESC_MAIN, IDC_DESC_SERVICE, IDC_NOTE})
        EXPECT_NE("Button1", item_text(menu, id));
    EXPECT_NE(std::string::npos, item_text(menu, IDOK).find('&')) << "the Exit button's access key";

    // Centred on the screen, up to the truncation of odd differences.
    RECT w, d;
    GetWindowRect(menu, &w);
    GetWindowRect(GetDesktopWindow(), &d);
    EXPECT_EQ(d.left + ((d.right - d.left) - (w.right - w.left)) / 2, w.left);
    EXPECT_EQ(d.top + ((d.bottom - d.top) - (w.bottom - w.top)) / 2, w.top);

    // For people to look at: layout, fonts, the two-line description.
    screenshot("menu");
    close_menu(l, menu);
}

TEST(Menu, ExitEscAndCloseBoxEndWithZero)
{
    struct Way { const char *what; void (*act)(HWND); };
    const Way ways[] = {
        {"Exit button", [](HWND m) { click(m, IDOK); }},
        {"Esc key", [](HWND m) {
             PostMessageW(GetDlgItem(m, IDC_INSTALL_MAIN), WM_KEYDOWN, VK_ESCAPE, 1);
             PostMessageW(GetDlgItem(m, IDC_INSTALL_MAIN), WM_KEYUP, VK_ESCAPE, 0xC0000001);
         }},
        {"close box", [](HWND m) { PostMessageW(m, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        Launcher l;
        HWND menu = started(l, g_shipped);
        ASSERT_NE(nullptr, menu);
        way.act(menu);
        EXPECT_EQ(0u, l.wait_exit(10000));
    }
}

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

    std::wstring temp, record;
    HANDLE release;
};

TEST_F(Installs, EachButtonHidesTheMenuRunsItsInstallerAndShowsTheMenuAgain)
{
    // Started from a folder of its own, as from the USB drive with the product's media.
    const std::wstring media = fresh_dir(L"e2e-media");
    Launcher l;
    HWND menu = started(l, g_launcher, media.c_str());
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
        click(menu, c.button);
        auto runs = wait_records(++n);
        ASSERT_EQ(n, runs.size());
        const auto &run = runs.back();
        EXPECT_EQ(c.installer, run.at("name"));
        EXPECT_FALSE(IsWindowVisible(menu)) << "the menu shows while its installer runs";
        const std::wstring module = widen(run.at("module"));
        const std::wstring folder = module.substr(0, module.rfind(L'\\'));
        EXPECT_EQ(0, _wcsicmp((temp + L"\\").c_str(), folder.substr(0, temp.size() + 1).c_str())) << utf8(folder);
        EXPECT_EQ(0, _wcsnicmp(folder.substr(temp.size() + 1).c_str(), L"lcm", 3)) << utf8(folder);
        EXPECT_EQ("\"" + run.at("module") + "\"", run.at("cmdline")) << "arguments given to the installer";
        EXPECT_EQ(0, _wcsicmp(media.c_str(), widen(run.at("cwd")).c_str()))
            << "working directory " << run.at("cwd") << ", not the launcher's";
        EXPECT_EQ("none", run.at("progress_window")) << "a small payload showed the progress window";

        SetEvent(release);
        EXPECT_TRUE(menu_back(menu)) << "the menu did not come back";
        EXPECT_EQ(nullptr, find_box(l, menu)) << "a failure box after an installer that ran";
        EXPECT_FALSE(exists(folder)) << "job folder left behind";
        EXPECT_TRUE(list_dir(temp).empty());
    }
    EXPECT_NE(read_records(record)[0]["module"], read_records(record)[2]["module"]) << "a fresh folder every time";

    // A job that fails before any installer runs brings the menu back the same way.
    const std::wstring deep = deep_dir(fresh_dir(L"e2e-deep"), 240);
    Launcher failing;
    close_menu(l, menu);
    set_temp_dir(deep);
    menu = started(failing, g_launcher);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_INSTALL_MAIN);
    expect_failure_box(failing, menu, IDC_INSTALL_MAIN, ERROR_FILENAME_EXCED_RANGE, deep + L"\\");
    EXPECT_TRUE(menu_back(menu));
    EXPECT_EQ(n, read_records(record).size()) << "no installer may run";
    close_menu(failing, menu);
}

// The recording installer as the build made it, before it was packed.
std::wstring test_installer_program()
{
    return beside_test_program(L"..\\..\\test-payloads\\installer_main.exe");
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
    HWND menu = started(l, g_launcher);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_INSTALL_MAIN);
    auto runs = wait_records(2);
    SetEnvironmentVariableW(kSelfOpensVar, NULL);
    ASSERT_EQ(2u, runs.size());
    EXPECT_TRUE(menu_back(menu)) << "the menu did not come back";
    for (const char *open : opens) {
        printf("  %s: alone %s, under the launcher %s\n", open, runs[0][open].c_str(), runs[1][open].c_str());
        EXPECT_EQ(runs[0][open], runs[1][open]) << open;
    }
    EXPECT_TRUE(list_dir(temp).empty()) << "left in the temporary directory";
    close_menu(l, menu);
}

TEST_F(Installs, CommandsThatQueuedDuringAnInstallAreNotActedOn)
{
    Launcher l;
    HWND menu = started(l, g_launcher);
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
    Sleep(300);
    EXPECT_EQ(1u, read_records(record).size()) << "an install started inside the install";

    SetEvent(release);
    EXPECT_TRUE(menu_back(menu)) << "the menu did not come back";
    Sleep(1500);  // a queued command would have run by now
    EXPECT_EQ(STILL_ACTIVE, l.wait_exit(0)) << "the launcher ended";
    EXPECT_TRUE(IsWindowVisible(menu)) << "the menu did not stay";
    EXPECT_EQ(1u, read_records(record).size()) << "an install that nobody asked for";
    close_menu(l, menu);
}

TEST_F(Installs, ShippedStandInInstallersRunAndLeaveNothing)
{
    if (!LOCKMERE_SHIPS_STANDINS) GTEST_SKIP() << "this build ships the release engineer's installers";
    Launcher l;
    HWND menu = started(l, g_shipped);
    ASSERT_NE(nullptr, menu);
    for (int button : {IDC_INSTALL_MAIN, IDC_INSTALL_SERVICE}) {
        SCOPED_TRACE(button);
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
        EXPECT_NE(std::string::npos, utf8(window_text(box)).find("stand-in"));
        EXPECT_FALSE(IsWindowVisible(menu));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(menu_back(menu));
        EXPECT_TRUE(wait_until([&] { return list_dir(temp).empty(); }, 5000)) << "left in the temporary folder";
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
    HWND menu = started(first, g_launcher);
    ASSERT_NE(nullptr, menu);
    second_ends_quietly("while the menu shows");

    click(menu, IDC_INSTALL_MAIN);
    ASSERT_EQ(1u, wait_records(1).size());
    second_ends_quietly("while an installer runs");
    EXPECT_FALSE(IsWindowVisible(menu)) << "the first launcher changed";
    SetEvent(release);
    EXPECT_TRUE(menu_back(menu));
    close_menu(first, menu);

    Launcher next;
    HWND again = started(next, g_launcher);
    EXPECT_NE(nullptr, again) << "the mutex was not given up";
    if (again) close_menu(next, again);
}

TEST_F(Installs, MutexOfThatNameHeldElsewhereEndsTheLauncherQuietly)
{
    // Other programs of the product look for the running launcher by this name.
    HANDLE mutex = CreateMutexW(NULL, TRUE, L"LocmerMenu_Mutex");
    ASSERT_NE(nullptr, mutex);
    ASSERT_NE((DWORD)ERROR_ALREADY_EXISTS, GetLastError()) << "a launcher is still running";
    Launcher l;
    ASSERT_TRUE(l.start(g_launcher));
    EXPECT_EQ(0u, l.wait_exit(10000));
    EXPECT_EQ(nullptr, find_dialog_of(l.process.dwProcessId));
    CloseHandle(mutex);
}

// Another thread's sent message, timed: a plain broadcast waits for every
// top-level window, the launcher's hidden menu among them.
struct Broadcast {
    HANDLE thread = NULL;
    DWORD took = 0;
    static DWORD WINAPI run(void *param)
    {
        Broadcast *b = static_cast<Broadcast *>(param);
        const DWORD start = GetTickCount();
        SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)L"Environment");
        b->took = GetTickCount() - start;
        return 0;
    }
    // true when the broadcast came back within `ms`.
    bool send(DWORD ms)
    {
        thread = CreateThread(NULL, 0, run, this, 0, NULL);
        return thread && WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
    }
    ~Broadcast()
    {
        if (thread) {
            WaitForSingleObject(thread, 30000);
            CloseHandle(thread);
        }
    }
};

TEST_F(Installs, BroadcastsAreAnsweredWhileTheInstallerRunsAndWhileThePayloadDecodes)
{
    {
        SCOPED_TRACE("an installer that broadcasts WM_SETTINGCHANGE");
        SetEnvironmentVariableW(kHoldVar, NULL);
        SetEnvironmentVariableW(kBroadcastVar, L"1");
        Launcher l;
        HWND menu = started(l, g_launcher);
        ASSERT_NE(nullptr, menu);
        click(menu, IDC_INSTALL_MAIN);
        auto runs = wait_records(2);
        SetEnvironmentVariableW(kBroadcastVar, NULL);
        if (runs.size() == 1) {
            // Hung in its broadcast: end it, so that the launcher can be ended too.
            HANDLE installer = OpenProcess(PROCESS_TERMINATE, FALSE, (DWORD)atol(runs[0]["pid"].c_str()));
            if (installer) TerminateProcess(installer, 1), CloseHandle(installer);
        }
        ASSERT_EQ(2u, runs.size()) << "the installer's broadcast never came back";
        EXPECT_LT(atol(runs[1]["broadcast_ms"].c_str()), 2000) << runs[1]["broadcast_ms"] << " ms";
        EXPECT_TRUE(menu_back(menu));
        close_menu(l, menu);
    }
    {
        SCOPED_TRACE("a broadcast from elsewhere while a large payload decodes");
        fresh_installer_env(L"e2e-slow", L"LockmereE2eRelease", &temp, &record);
        ResetEvent(release);
        Launcher l;
        HWND menu = started(l, launcher_build(L"fault-slow"));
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
        EXPECT_TRUE(menu_back(menu));
        close_menu(l, menu);
    }
}

// The launcher's progress window, once it shows.
HWND wait_progress(const Launcher &l, DWORD ms = 30000)
{
    HWND found = NULL;
    if (!wait_until([&] { return (found = progress_of(l.process.dwProcessId)) != NULL; }, ms))
        ADD_FAILURE() << "waited " << ms << " ms for the progress window";
    return found;
}

// The build whose 16 MB payload does not compress, with slow.dll in it: its reads
// take 5 ms each, so unpacking takes seconds, as on the old machines.
HWND start_slow(Launcher &l)
{
    HWND menu = started(l, launcher_build(L"fault-slow"));
    if (menu) {
        EXPECT_TRUE(inject_library(l.process.hProcess, beside_test_program(L"slow.dll")));
    }
    return menu;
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
    const DWORD clicked = GetTickCount();
    click(menu, IDC_INSTALL_MAIN);
    HWND progress = wait_progress(l);
    ASSERT_NE(nullptr, progress) << "no progress window during a long unpack";
    EXPECT_EQ(other.window, GetForegroundWindow()) << "the progress window took the foreground";
    // Timed from the click: it shows while the launcher still checks its own file,
    // before the job has made anything.
    const DWORD shown = GetTickCount() - clicked;
    EXPECT_TRUE(list_dir(temp).empty()) << "shown only once the unpack had begun, " << shown << " ms after the click";
    EXPECT_GE(shown, 400u) << "shown before about half a second had passed";
    EXPECT_FALSE(IsWindowVisible(menu));
    EXPECT_EQ(item_text(menu, IDC_INSTALL_MAIN), utf8(window_text(progress))) << "the install button's caption";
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
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("none", runs[0].at("progress_window")) << "still there when the installer started";
    SetEvent(release);
    EXPECT_TRUE(menu_back(menu));
    EXPECT_EQ(nullptr, find_box(l, menu));
    close_menu(l, menu);
}

// The PE checksum field of an image: 88 bytes into the optional header.
size_t checksum_at(const Bytes &exe)
{
    const size_t pe = exe[0x3C] | exe[0x3D] << 8 | exe[0x3E] << 16 | (size_t)exe[0x3F] << 24;
    return pe + 4 + 20 + 64;
}

TEST_F(Installs, DamagedCopiesOfTheLauncherRunNothing)
{
    Bytes exe;
    ASSERT_TRUE(read_file(g_launcher, &exe));
    // The first payload's header: properties 0x5D and a 16 MiB dictionary.
    const unsigned char header[] = {0x5D, 0x00, 0x00, 0x00, 0x01};
    const auto payload = std::search(exe.begin(), exe.end(), header, header + sizeof header);
    ASSERT_NE(exe.end(), payload);
    // A byte at an even offset is the low half of a 16-bit word of the sum: one
    // more raises the sum, one less lowers it.
    size_t even = (payload - exe.begin()) + 200;
    even &= ~(size_t)1;
    while (exe[even] == 0x00 || exe[even] == 0xFF) even += 2;
    Bytes flipped = exe, raised = exe, lowered = exe, unchecked = exe;
    flipped[even] ^= 0x01;
    raised[even]++;
    lowered[even]--;
    const Bytes cut(exe.begin(), exe.end() - 16);
    // A build that stores no checksum is not checked, and runs.
    for (size_t i = 0; i < 4; i++) unchecked[checksum_at(exe) + i] = 0;
    struct Case { const char *what; const Bytes *bytes; bool runs; };
    const Case cases[] = {
        {"a bit flipped in a payload", &flipped, false}, {"a byte of a payload one more", &raised, false},
        {"a byte of a payload one less", &lowered, false}, {"the last 16 bytes cut off", &cut, false},
        {"no checksum stored", &unchecked, true},
    };
    SetEnvironmentVariableW(kHoldVar, NULL);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(record.c_str());
        const std::wstring copy = fresh_dir(L"damaged") + L"\\LocmerSSgi_Setup.exe";
        ASSERT_TRUE(write_file(copy, *c.bytes));
        Launcher l;
        HWND menu = started(l, copy);
        ASSERT_NE(nullptr, menu) << "the damaged copy did not start at all";
        size_t ran = 0;
        for (int button : {IDC_INSTALL_MAIN, IDC_INSTALL_SERVICE}) {
            click(menu, button);
            if (c.runs) {
                ran++;
                EXPECT_EQ(ran, wait_records(ran).size()) << "the installer did not run";
            } else {
                expect_failure_box(l, menu, button, ERROR_FILE_CORRUPT);
            }
            EXPECT_TRUE(menu_back(menu));
        }
        EXPECT_EQ(c.runs ? 2u : 0u, read_records(record).size()) << "installers that ran";
        EXPECT_TRUE(list_dir(temp).empty()) << "written to the temporary directory";
        close_menu(l, menu);
    }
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
        HWND menu = started(l, g_launcher);
        ASSERT_NE(nullptr, menu);
        Elsewhere other;
        ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }, 5000));
        start_second();
        EXPECT_TRUE(wait_until([&] { return GetForegroundWindow() == menu; }, 5000));
        close_menu(l, menu);
    }
    {
        SCOPED_TRACE("a failure box");
        Launcher l;
        HWND menu = started(l, launcher_build(L"fault-missing"));
        ASSERT_NE(nullptr, menu);
        click(menu, IDC_INSTALL_SERVICE);
        HWND box = wait_box(l, menu);
        ASSERT_NE(nullptr, box);
        Elsewhere other;
        ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }, 5000));
        start_second();
        EXPECT_TRUE(wait_until([&] { return GetForegroundWindow() == box; }, 5000));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(menu_back(menu));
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
        EXPECT_TRUE(menu_back(menu));
        close_menu(l, menu);
    }
    {
        SCOPED_TRACE("the installer's own window is up");
        ResetEvent(release);
        Launcher l;
        HWND menu = started(l, g_launcher);
        ASSERT_NE(nullptr, menu);
        const size_t before = read_records(record).size();
        click(menu, IDC_INSTALL_MAIN);
        ASSERT_EQ(before + 1, wait_records(before + 1).size());
        Elsewhere other;
        ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.window; }, 5000));
        start_second();
        Sleep(500);
        EXPECT_EQ(other.window, GetForegroundWindow()) << "something came forward over the installer";
        EXPECT_FALSE(IsWindowVisible(menu));
        SetEvent(release);
        EXPECT_TRUE(menu_back(menu));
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
        EXPECT_TRUE(menu_back(menu));
        close_menu(l, menu);
    }
    {
        // A temporary directory that is not there: its path, then the system's text.
        set_temp_dir(temp + L"\\missing");
        Launcher l;
        HWND menu = started(l, g_launcher);
        ASSERT_NE(nullptr, menu);
        click(menu, IDC_INSTALL_SERVICE);
        HWND box = wait_box(l, menu);
        ASSERT_NE(nullptr, box);
        screenshot("failure");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(menu_back(menu));
        close_menu(l, menu);
    }
}

class Detail : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is a Unix program and sees only the Unix environment that Wine
        // started with: CTest names its log there, and the test reads it through Z:.
        char unix_log[1024];
        if (!GetEnvironmentVariableA("LOCKMERE_URL_LOG", unix_log, sizeof unix_log))
            FAIL() << "LOCKMERE_URL_LOG names no file for the address recorder";
        log = windows_path(unix_log);
        DeleteFileW(log.c_str());
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, NULL, 0,
                                                 KEY_SET_VALUE, NULL, &key, NULL));
        RegSetValueExW(key, L"Browsers", 0, REG_SZ, (const BYTE *)g_recorder.c_str(),
                       (DWORD)(g_recorder.size() + 1) * sizeof(wchar_t));
        RegCloseKey(key);
    }

    std::vector<std::string> urls()
    {
        Bytes data;
        read_file(log, &data);
        std::vector<std::string> lines;
        std::string text(data.begin(), data.end()), line;
        for (char c : text) {
            if (c == '\n') { lines.push_back(line); line.clear(); }
            else line += c;
        }
        return lines;
    }

    std::vector<std::string> wait_urls(size_t n, DWORD settle = 2500)
    {
        std::vector<std::string> got;
        wait_until([&] { return (got = urls()).size() >= n; }, 20000);
        Sleep(settle);  // anything opened twice would show by now
        return urls();
    }

    std::wstring log;
};

TEST_F(Detail, EachButtonOpensItsOwnAddressOnce)
{
    const std::string https = "https://" LOCKMERE_WEB_HOST;
    Launcher l;
    HWND menu = started(l, g_shipped);
    ASSERT_NE(nullptr, menu);

    click(menu, IDC_DETAIL_MAIN);
    std::vector<std::string> got = wait_urls(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(https + texts().url_main, got[0]);

    click(menu, IDC_DETAIL_SERVICE);
    got = wait_urls(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(https + texts().url_service, got[1]);

    // Both buttons in quick succession open both pages, each once.
    click(menu, IDC_DETAIL_MAIN);
    click(menu, IDC_DETAIL_SERVICE);
    got = wait_urls(4);
    ASSERT_EQ(4u, got.size());
    std::vector<std::string> pair = {got[2], got[3]};
    std::sort(pair.begin(), pair.end());
    std::vector<std::string> want = {https + texts().url_main, https + texts().url_service};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, pair);
    close_menu(l, menu);
}

// gate.dll, loaded into the launcher, holds every Detail worker inside its
// ShellExecuteW until the test opens the gate: the worker is provably busy.
class GatedDetail : public Detail {
protected:
    void SetUp() override
    {
        Detail::SetUp();
        if (HasFatalFailure()) return;
        gate_log = fresh_log(L"gate", kGateLogVar);
        gate = CreateEventW(NULL, TRUE, FALSE, kDetailGateEvent);
    }
    void TearDown() override
    {
        SetEvent(gate);
        CloseHandle(gate);
        SetEnvironmentVariableW(kGateLogVar, NULL);
    }
    // The gate's lines so far: "entered" for each worker in the shell, and its COM calls.
    std::vector<std::string> gate_lines()
    {
        Bytes data;
        read_file(gate_log, &data);
        std::vector<std::string> lines;
        std::string line;
        for (unsigned char c : data) {
            if (c == '\n') { lines.push_back(line); line.clear(); }
            else line += (char)c;
        }
        return lines;
    }
    // Workers that have entered the gate so far.
    size_t entered()
    {
        const auto lines = gate_lines();
        return (size_t)std::count(lines.begin(), lines.end(), "entered");
    }
    // The launcher with its menu up and the gate in place.
    HWND start_gated(Launcher &l)
    {
        HWND menu = started(l, g_shipped);
        if (menu) {
            EXPECT_TRUE(inject_library(l.process.hProcess, beside_test_program(L"gate.dll")));
        }
        return menu;
    }
    std::wstring gate_log;
    HANDLE gate = NULL;
};

TEST_F(GatedDetail, ClickOnABusyLinkIsDropped)
{
    Launcher l;
    HWND menu = start_gated(l);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_DETAIL_SERVICE);
    ASSERT_TRUE(wait_until([&] { return entered() == 1; }, 10000)) << "the worker did not reach the shell";
    // Sent: handled by the launcher before SendMessage returns, while the worker waits.
    SendMessageTimeoutW(GetDlgItem(menu, IDC_DETAIL_SERVICE), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, NULL);
    // The other link is not busy and starts its own worker.
    SendMessageTimeoutW(GetDlgItem(menu, IDC_DETAIL_MAIN), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, NULL);
    EXPECT_TRUE(wait_until([&] { return entered() == 2; }, 10000)) << "the other link did not start";
    Sleep(500);
    EXPECT_EQ(2u, entered()) << "a click on a busy link started a second worker";
    EXPECT_TRUE(urls().empty()) << "opened before the gate opened";
    SetEvent(gate);
    const std::vector<std::string> got = wait_urls(2);
    EXPECT_EQ(2u, got.size());
    close_menu(l, menu);

    // Each worker opened its address in a single-threaded apartment of its own, and
    // left it again (S_OK is 0: a fresh thread's first CoInitializeEx).
    const std::string apartment = "CoInitializeEx " + std::to_string(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE) + " 0";
    const auto lines = gate_lines();
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(), apartment)) << "apartments entered as: " << ::testing::PrintToString(lines);
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "CoUninitialize")) << ::testing::PrintToString(lines);
}

TEST_F(GatedDetail, ExitDoesNotWaitForAWorkerInTheShell)
{
    Launcher l;
    HWND menu = start_gated(l);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_DETAIL_MAIN);
    ASSERT_TRUE(wait_until([&] { return entered() == 1; }, 10000)) << "the worker did not reach the shell";
    click(menu, IDOK);
    EXPECT_EQ(0u, l.wait_exit(10000)) << "the launcher waited for its worker";
    EXPECT_TRUE(urls().empty());
}

// The fault matrix: each way an install can go wrong, and that nothing is lost: the
// launcher lives on with its menu back, ends with 0, and the temporary directory
// holds nothing but what someone still holds, which is then marked for deletion
// at the next restart (setup.exe first, then its folder).
enum class Temp { normal, small_disk, read_only, too_long, missing };
enum class Twist { none, hold_open, never_exits, second_launcher };

struct Fault {
    const char *what;
    const wchar_t *build;  // the folder of the launcher build, beside tests/launcher
    int button;
    Temp temp;
    bool slow_reads;             // slow.dll in the launcher: the progress window shows first
    const wchar_t *env, *value;  // for the installer
    const wchar_t *child;        // what the installer leaves running (folder_user.exe's arguments)
    Twist twist;
    bool installer_runs;
    const char *left;  // "": nothing; "lcm/setup.exe": a job folder holding setup.exe
    unsigned marked;   // paths marked for deletion at the next restart
    DWORD box;         // the error whose system text the failure box shows; 0: no box
};

const Fault kFaults[] = {
    {"disk full while writing setup.exe", L"fault-big", IDC_INSTALL_MAIN, Temp::small_disk, false, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_DISK_FULL},
    {"disk full while decoding", L"fault-big", IDC_INSTALL_SERVICE, Temp::small_disk, false, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_DISK_FULL},
    {"disk full after the progress window showed", L"fault-slow", IDC_INSTALL_MAIN, Temp::small_disk, true, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_DISK_FULL},
    {"temporary directory not writable", L"launcher", IDC_INSTALL_MAIN, Temp::read_only, false, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_ACCESS_DENIED},
    {"temporary directory too long for the paths", L"launcher", IDC_INSTALL_MAIN, Temp::too_long, false, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_FILENAME_EXCED_RANGE},
    {"no temporary name obtainable", L"launcher", IDC_INSTALL_MAIN, Temp::missing, false, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_DIRECTORY},
    {"setup.exe held open after the installer exits", L"launcher", IDC_INSTALL_MAIN, Temp::normal, false, NULL, NULL, NULL, Twist::hold_open, true, "lcm/setup.exe", 2, 0},
    {"a child of the installer lives on in the folder", L"launcher", IDC_INSTALL_MAIN, Temp::normal, false, NULL, NULL, L"stay 6000", Twist::none, true, "lcm/", 1, 0},
    {"a self-deleting installer's helper", L"launcher", IDC_INSTALL_MAIN, Temp::normal, false, NULL, NULL, L"delete 1000", Twist::none, true, "", 0, 0},
    {"a scanner lists the folder during the clean-up", L"launcher", IDC_INSTALL_SERVICE, Temp::normal, false, NULL, NULL, L"list 1000", Twist::none, true, "", 0, 0},
    {"corrupted payload", L"fault-corrupt", IDC_INSTALL_MAIN, Temp::normal, false, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_FILE_CORRUPT},
    {"truncated payload", L"fault-corrupt", IDC_INSTALL_SERVICE, Temp::normal, false, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_FILE_CORRUPT},
    {"missing payload resource", L"fault-missing", IDC_INSTALL_SERVICE, Temp::normal, false, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
    {"decoded payload that is not a program", L"fault-notprogram", IDC_INSTALL_MAIN, Temp::normal, false, NULL, NULL, NULL, Twist::none, false, "", 0, ERROR_BAD_EXE_FORMAT},
    {"installer that crashes", L"launcher", IDC_INSTALL_MAIN, Temp::normal, false, kCrashVar, L"1", NULL, Twist::none, true, "", 0, 0},
    {"installer that exits non-zero", L"launcher", IDC_INSTALL_SERVICE, Temp::normal, false, kExitCodeVar, L"1603", NULL, Twist::none, true, "", 0, 0},
    {"installer that never exits", L"launcher", IDC_INSTALL_MAIN, Temp::normal, false, NULL, NULL, NULL, Twist::never_exits, true, "", 0, 0},
    {"second launcher during an install", L"launcher", IDC_INSTALL_MAIN, Temp::normal, false, NULL, NULL, NULL, Twist::second_launcher, true, "", 0, 0},
};

// What a temporary directory holds, in the notation of kFaults.
std::string left_in(const std::wstring &dir)
{
    std::string out;
    for (const std::wstring &name : list_dir(dir)) {
        if (!out.empty()) out += " ";
        if (_wcsnicmp(name.c_str(), L"lcm", 3) == 0 && is_dir(dir + L"\\" + name)) {
            out += "lcm/";
            std::vector<std::wstring> inside = list_dir(dir + L"\\" + name);
            for (size_t i = 0; i < inside.size(); i++) out += (i ? "," : "") + utf8(inside[i]);
        } else {
            out += utf8(name);
        }
    }
    return out;
}

TEST(FaultMatrix, NothingIsLost)
{
    for (const Fault &f : kFaults) {
        SCOPED_TRACE(f.what);
        std::wstring base, record;
        fresh_installer_env(L"fault", L"LockmereFaultRelease", &base, &record);
        HANDLE release = CreateEventW(NULL, TRUE, FALSE, L"LockmereFaultRelease");
        if (f.twist == Twist::none) SetEnvironmentVariableW(kHoldVar, NULL);
        if (f.env) SetEnvironmentVariableW(f.env, f.value);
        if (f.child)
            SetEnvironmentVariableW(kChildVar, (L"\"" + beside_test_program(L"folder_user.exe") + L"\" " + f.child).c_str());
        HANDLE child_release = CreateEventW(NULL, TRUE, FALSE, kChildReleaseEvent);

        std::wstring temp = base;
        wchar_t read_only[MAX_PATH];
        const bool have_disk =
            f.temp == Temp::small_disk   ? fresh_dir_on(kSmallDiskVar, L"fault", &temp)
            : f.temp == Temp::read_only ? GetEnvironmentVariableW(kReadOnlyDiskVar, read_only, MAX_PATH) != 0
                                        : true;
        if (!have_disk) {
            printf("  skipped: %s (no test disk; the tests mount one when they run as root)\n", f.what);
            CloseHandle(release);
            continue;
        }
        if (f.temp == Temp::read_only) {
            temp = read_only;
        } else if (f.temp == Temp::too_long) {
            temp = deep_dir(temp, 240);
        } else if (f.temp == Temp::missing) {
            temp += L"\\missing";
        }
        set_temp_dir(temp);
        clear_pending_deletes();

        Launcher l;
        const std::wstring exe = launcher_build(f.build);
        HWND menu = started(l, exe);
        ASSERT_NE(nullptr, menu);
        if (f.slow_reads) {
            ASSERT_TRUE(inject_library(l.process.hProcess, beside_test_program(L"slow.dll")));
        }
        if (f.box) {
            click(menu, f.button);
            if (f.slow_reads) {
                EXPECT_NE(nullptr, wait_progress(l)) << "no progress window before the failure";
            }
            expect_failure_box(l, menu, f.button, f.box, f.temp == Temp::normal ? L"" : temp + L"\\");
        } else if (f.twist == Twist::none) {
            // Sent, not posted: it returns once the launcher's install step is over.
            DWORD_PTR ignored;
            EXPECT_NE(0, SendMessageTimeoutW(GetDlgItem(menu, f.button), BM_CLICK, 0, 0, SMTO_NORMAL, 60000, &ignored));
        } else {
            click(menu, f.button);
        }

        HANDLE held = INVALID_HANDLE_VALUE;
        if (f.twist != Twist::none) {
            std::vector<std::map<std::string, std::string>> runs;
            ASSERT_TRUE(wait_until([&] { return !(runs = read_records(record)).empty(); }, 20000));
            const std::wstring setup = widen(runs[0]["module"]);
            if (f.twist == Twist::hold_open) {
                held = CreateFileW(setup.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
                EXPECT_NE(INVALID_HANDLE_VALUE, held);
                SetEvent(release);
                // Half a second into its 3 s of delete tries, a broadcast must not wait for them.
                Sleep(500);
                Broadcast b;
                EXPECT_TRUE(b.send(10000)) << "the broadcast did not come back";
                EXPECT_LT(b.took, 1000u) << "ms for a broadcast during the delete tries";
            } else if (f.twist == Twist::never_exits) {
                Sleep(4000);
                EXPECT_FALSE(IsWindowVisible(menu)) << "the menu came back while the installer ran";
                EXPECT_EQ(STILL_ACTIVE, l.wait_exit(0)) << "the launcher ended while waiting";
                HANDLE installer = OpenProcess(PROCESS_TERMINATE, FALSE, (DWORD)atol(runs[0]["pid"].c_str()));
                EXPECT_NE(nullptr, installer);
                if (installer) {
                    TerminateProcess(installer, 1);
                    CloseHandle(installer);
                }
            } else {
                Launcher second;
                ASSERT_TRUE(second.start(exe));
                EXPECT_EQ(0u, second.wait_exit(10000));
                EXPECT_EQ(nullptr, find_dialog_of(second.process.dwProcessId));
                EXPECT_FALSE(IsWindowVisible(menu));
                SetEvent(release);
            }
        }

        EXPECT_TRUE(menu_back(menu)) << "the menu did not come back";
        EXPECT_EQ(nullptr, find_box(l, menu)) << "a box after an installer that ran, or a second one";
        EXPECT_EQ(f.installer_runs, !read_records(record).empty());
        if (f.temp == Temp::missing) {
            EXPECT_FALSE(exists(temp)) << "the missing directory was made";
        } else {
            EXPECT_EQ(f.left, left_in(temp));
        }
        const std::vector<std::wstring> marked = pending_deletes();
        EXPECT_EQ(f.marked, marked.size()) << "marked for the restart";
        if (!marked.empty()) {
            EXPECT_EQ(0, _wcsnicmp(marked.back().c_str(), (L"\\??\\" + temp + L"\\lcm").c_str(), temp.size() + 8))
                << "the folder last: " << utf8(marked.back());
        }
        clear_pending_deletes();
        const std::wstring exe_dir = exe.substr(0, exe.rfind(L'\\'));
        EXPECT_EQ(1u, list_dir(exe_dir).size()) << "written beside the launcher";
        close_menu(l, menu);

        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        if (f.env) SetEnvironmentVariableW(f.env, NULL);
        if (f.child) SetEnvironmentVariableW(kChildVar, NULL);
        // A helper that lived on ends now, and its folder goes with the row's.
        SetEvent(child_release);
        CloseHandle(child_release);
        if (f.child) {
            EXPECT_TRUE(wait_until([&] { return remove_tree(base), !exists(base); }, 10000));
        }
        if (f.temp == Temp::small_disk) remove_tree(temp);
        CloseHandle(release);
    }
}

// Libraries that a launcher like this one might pull in by name, through its own
// calls, the dialog manager, the common controls or the shell.
const wchar_t *const kPlanted[] = {
    L"uxtheme", L"version", L"dwmapi", L"cryptbase", L"shlwapi", L"propsys", L"profapi", L"userenv",
    L"winmm", L"apphelp", L"sspicli", L"wtsapi32", L"ole32", L"oleaut32", L"urlmon", L"iertutil",
    L"msimg32", L"imm32", L"setupapi", L"cfgmgr32", L"wininet", L"winhttp", L"netapi32", L"secur32",
    L"mpr", L"comdlg32", L"dbghelp", L"riched20", L"ntmarta", L"clbcatq", L"wldp", L"shcore",
    L"textinputframework", L"windows.storage", L"edputil", L"msctf", L"oleacc", L"usp10", L"gdiplus",
};

// Wine's own libraries load these by name on paths that the launcher's search
// restriction does not govern in Wine 8: user32 and shell32 import version, shlwapi
// and shcore when the process starts, and user32 and comctl32 load imm32, ole32 and
// msimg32 from inside Wine. On Windows user32 imports no version.dll, and the rest
// are KnownDLLs or come from the system folder. Under Wine these names are planted
// in the working directory only.
bool loaded_by_wine_itself(const wchar_t *name)
{
    for (const wchar_t *own : {L"version", L"shlwapi", L"shcore", L"imm32", L"ole32", L"msimg32"})
        if (!wcscmp(name, own)) return true;
    return false;
}

class Planted : public Detail {
protected:
    void SetUp() override
    {
        Detail::SetUp();
        if (HasFatalFailure()) return;
        fresh_installer_env(L"planted", NULL, &temp, &record);
        planted_log = fresh_log(L"planted-log", kPlantedLogVar);
        // Wine takes a native library of these names before its own, as Windows does for
        // a library that is not a KnownDLL: only then can a planted one be loaded at all.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, NULL, 0, KEY_SET_VALUE, NULL,
                                                 &overrides, NULL));
        for (const wchar_t *name : kPlanted) {
            const wchar_t value[] = L"native,builtin";
            RegSetValueExW(overrides, name, 0, REG_SZ, (const BYTE *)value, sizeof value);
        }
    }
    void TearDown() override
    {
        if (overrides) RegCloseKey(overrides);
        RegDeleteKeyW(HKEY_CURRENT_USER, kOverrides);
        SetEnvironmentVariableW(kPlantedLogVar, NULL);
        SetEnvironmentVariableW(kRecordVar, NULL);
    }

    // `dir` gets a copy of planted.dll under every name (beside the exe: but for the
    // names that Wine itself loads).
    static void plant(const std::wstring &dir, bool beside_exe)
    {
        const std::wstring source = beside_test_program(L"planted.dll");
        for (const wchar_t *name : kPlanted) {
            if (beside_exe && loaded_by_wine_itself(name)) continue;
            ASSERT_TRUE(CopyFileW(source.c_str(), (dir + L"\\" + name + L".dll").c_str(), FALSE)) << utf8(name);
        }
    }

    static constexpr const wchar_t *kOverrides = L"Software\\Wine\\AppDefaults\\LocmerSSgi_Setup.exe\\DllOverrides";
    HKEY overrides = NULL;
    std::wstring temp, record, planted_log;
};

TEST_F(Planted, LibrariesBesideTheExeOrInTheWorkingDirectoryAreNeverLoaded)
{
    // A download folder holding the launcher and the planted libraries, and a working
    // directory full of them too.
    const std::wstring downloads = fresh_dir(L"Downloads"), cwd = fresh_dir(L"planted-cwd");
    const std::wstring exe = downloads + L"\\LocmerSSgi_Setup.exe";
    ASSERT_TRUE(CopyFileW(g_launcher.c_str(), exe.c_str(), FALSE));
    plant(downloads, true);
    plant(cwd, false);

    Launcher l;
    HWND menu = started(l, exe, cwd.c_str());
    ASSERT_NE(nullptr, menu) << "the launcher did not come up";

    click(menu, IDC_INSTALL_MAIN);
    EXPECT_TRUE(wait_until([&] { return read_records(record).size() == 1; }, 20000)) << "the installer did not run";
    EXPECT_TRUE(menu_back(menu));
    click(menu, IDC_DETAIL_MAIN);
    EXPECT_EQ(1u, wait_urls(1, 500).size());
    click(menu, IDC_DETAIL_SERVICE);
    EXPECT_EQ(2u, wait_urls(2, 1500).size());
    close_menu(l, menu);

    Bytes loaded;
    read_file(planted_log, &loaded);
    std::string lines(loaded.begin(), loaded.end()), into_launcher;
    for (size_t at = 0, nl; (nl = lines.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = lines.substr(at, nl - at);
        if (line.size() >= 21 && _stricmp(line.c_str() + line.size() - 20, "LocmerSSgi_Setup.exe") == 0)
            into_launcher += line + "\n";
    }
    EXPECT_EQ("", into_launcher) << "planted libraries loaded into the launcher";
}

// The launcher's own counters, read from inside it by probe.dll.
struct Counters {
    long handles = -1, private_bytes = -1, gdi = -1, user = -1;
};

// The launcher started and driven through its installs and Detail links, and the
// probe's log.

class Steadiness : public Detail {
protected:
    void SetUp() override
    {
        Detail::SetUp();
        if (HasFatalFailure()) return;
        fresh_installer_env(L"steady", NULL, &temp, &record);
        probe_log = fresh_log(L"steady-probe", kProbeLogVar);
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(kProbeLogVar, NULL);
        SetEnvironmentVariableW(kRecordVar, NULL);
    }

    Counters measure(const Launcher &l)
    {
        auto v = probe_launcher(l, probe_log);
        Counters c;
        if (v.count("handles")) c = {(long)v["handles"], (long)v["private"], (long)v["gdi"], (long)v["user"]};
        return c;
    }

    static void expect_flat(const char *what, const std::vector<Counters> &at)
    {
        // From cycle 10 on: the first cycles load libraries and fill caches once.
        printf("  %s at cycles 1, 10, 50, 100:\n", what);
        for (const Counters &c : at)
            printf("    handles %ld, private bytes %ld, GDI objects %ld, USER objects %ld\n", c.handles,
                   c.private_bytes, c.gdi, c.user);
        ASSERT_EQ(4u, at.size());
        EXPECT_GT(at[3].handles, 0) << "no counters read";
        EXPECT_LE(at[3].handles, at[1].handles + 4) << what << ": handles grow";
        EXPECT_LE(at[3].private_bytes, at[1].private_bytes + 512 * 1024) << what << ": private bytes grow";
        EXPECT_LE(at[3].gdi, at[1].gdi + 2) << what;
        EXPECT_LE(at[3].user, at[1].user + 2) << what;
    }

    std::wstring temp, record, probe_log;
};

TEST_F(Steadiness, HundredInstallsAndHundredDetailClicksLeaveNothingBehind)
{
    Launcher l;
    HWND menu = started(l, g_launcher);
    ASSERT_NE(nullptr, menu);
    auto marked = [](int n) { return n == 1 || n == 10 || n == 50 || n == 100; };

    std::vector<Counters> installs;
    for (int cycle = 1; cycle <= 100; cycle++) {
        // Sent, not posted: it returns once the install is over.
        DWORD_PTR ignored;
        ASSERT_NE(0, SendMessageTimeoutW(GetDlgItem(menu, IDC_INSTALL_MAIN), BM_CLICK, 0, 0, SMTO_NORMAL, 60000,
                                         &ignored)) << "cycle " << cycle;
        ASSERT_EQ(size_t(cycle), read_records(record).size()) << "cycle " << cycle;
        if (marked(cycle)) installs.push_back(measure(l));
    }
    EXPECT_TRUE(list_dir(temp).empty()) << "left in the temporary directory";
    expect_flat("installs", installs);

    std::vector<Counters> links;
    for (int n = 1; n <= 100; n++) {
        click(menu, IDC_DETAIL_MAIN);
        ASSERT_TRUE(wait_until([&] { return urls().size() >= size_t(n); }, 20000)) << "click " << n;
        Sleep(150);  // the worker ends as soon as the shell has handed the address on
        if (marked(n)) links.push_back(measure(l));
    }
    EXPECT_EQ(100u, urls().size());
    expect_flat("Detail clicks", links);
    close_menu(l, menu);
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 5) {
        fprintf(stderr, "usage: e2e_tests SHIPPED-EXE TEST-LAUNCHER-EXE en|ja URL-RECORDER\n");
        return 2;
    }
    g_shipped = windows_path(argv[1]);
    g_launcher = windows_path(argv[2]);
    g_lang = argv[3];
    g_recorder = widen(argv[4]);
    return RUN_ALL_TESTS();
}
