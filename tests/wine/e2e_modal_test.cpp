// Messages sent to the launcher while it installs, whose default handling would
// start a modal loop under the job (a move loop, a menu loop, a caption button
// tracked): each comes back at once and the menu comes back when the installer
// exits. And only the launcher's own exit ends it: a WM_QUIT posted or a
// WM_DESTROY sent during an install or while a failure box is up changes nothing.
// Wine has no UIPI: from Vista on an unelevated sender's messages would not reach
// the elevated launcher at all, an elevated one's (the installer's children) would.
#include "e2e_support.h"

#include "launcher_names.h"

namespace {

// Where a message points: the parts of the target's window, in screen coordinates.
enum At { CAPTION, ICON, CLOSE_BOX, CORNER, MIDDLE, NOWHERE, KEY_ALT, KEY_UP_ALT, KEY, KEY_UP };

struct Sent {
    const char *what;
    UINT message;
    WPARAM wparam;
    At at;
    UINT then;  // a second message, 0 for none (a key let go after it was pressed)
    At then_at;
};

const UINT WM_POPUPSYSTEMMENU = 0x0313;

const Sent kSent[] = {
    {"WM_NCLBUTTONDOWN HTCLOSE", WM_NCLBUTTONDOWN, HTCLOSE, CLOSE_BOX, 0, NOWHERE},
    {"WM_NCLBUTTONDOWN HTCAPTION", WM_NCLBUTTONDOWN, HTCAPTION, CAPTION, 0, NOWHERE},
    {"WM_NCLBUTTONDOWN HTSYSMENU", WM_NCLBUTTONDOWN, HTSYSMENU, ICON, 0, NOWHERE},
    {"WM_NCLBUTTONDOWN HTMINBUTTON", WM_NCLBUTTONDOWN, HTMINBUTTON, CAPTION, 0, NOWHERE},
    {"WM_NCLBUTTONDOWN HTBOTTOMRIGHT", WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, CORNER, 0, NOWHERE},
    {"WM_NCLBUTTONDOWN HTVSCROLL", WM_NCLBUTTONDOWN, HTVSCROLL, CORNER, 0, NOWHERE},
    {"WM_NCLBUTTONDBLCLK HTCAPTION", WM_NCLBUTTONDBLCLK, HTCAPTION, CAPTION, 0, NOWHERE},
    {"WM_NCLBUTTONDBLCLK HTSYSMENU", WM_NCLBUTTONDBLCLK, HTSYSMENU, ICON, 0, NOWHERE},
    {"WM_NCRBUTTONDOWN HTCAPTION", WM_NCRBUTTONDOWN, HTCAPTION, CAPTION, 0, NOWHERE},
    {"WM_NCRBUTTONUP HTCAPTION", WM_NCRBUTTONUP, HTCAPTION, CAPTION, 0, NOWHERE},
    {"WM_NCRBUTTONDBLCLK HTCAPTION", WM_NCRBUTTONDBLCLK, HTCAPTION, CAPTION, 0, NOWHERE},
    {"WM_NCMBUTTONDOWN HTCAPTION", WM_NCMBUTTONDOWN, HTCAPTION, CAPTION, 0, NOWHERE},
    {"WM_NCXBUTTONDOWN HTCAPTION", WM_NCXBUTTONDOWN, MAKEWPARAM(HTCAPTION, XBUTTON1), CAPTION, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_KEYMENU Space", WM_SYSCOMMAND, SC_KEYMENU, KEY, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_KEYMENU", WM_SYSCOMMAND, SC_KEYMENU, NOWHERE, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_MOUSEMENU", WM_SYSCOMMAND, SC_MOUSEMENU + HTSYSMENU, ICON, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_MOVE", WM_SYSCOMMAND, SC_MOVE, NOWHERE, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_MOVE by the caption", WM_SYSCOMMAND, SC_MOVE + HTCAPTION, CAPTION, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_SIZE", WM_SYSCOMMAND, SC_SIZE, NOWHERE, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_SIZE by the corner", WM_SYSCOMMAND, SC_SIZE + WMSZ_BOTTOMRIGHT, CORNER, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE, NOWHERE, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_MINIMIZE", WM_SYSCOMMAND, SC_MINIMIZE, NOWHERE, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_MAXIMIZE", WM_SYSCOMMAND, SC_MAXIMIZE, NOWHERE, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_RESTORE", WM_SYSCOMMAND, SC_RESTORE, NOWHERE, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_CONTEXTHELP", WM_SYSCOMMAND, SC_CONTEXTHELP, NOWHERE, 0, NOWHERE},
    {"WM_SYSCOMMAND SC_VSCROLL", WM_SYSCOMMAND, SC_VSCROLL, CORNER, 0, NOWHERE},
    {"WM_CONTEXTMENU on the caption", WM_CONTEXTMENU, 0, CAPTION, 0, NOWHERE},
    {"WM_CONTEXTMENU from the keyboard", WM_CONTEXTMENU, 0, NOWHERE, 0, NOWHERE},
    {"WM_POPUPSYSTEMMENU", WM_POPUPSYSTEMMENU, 0, CAPTION, 0, NOWHERE},
    {"Alt pressed and let go", WM_SYSKEYDOWN, VK_MENU, KEY_ALT, WM_SYSKEYUP, KEY_UP_ALT},
    {"F10 pressed and let go", WM_SYSKEYDOWN, VK_F10, KEY, WM_SYSKEYUP, KEY_UP},
    {"F10 as plain keys", WM_KEYDOWN, VK_F10, KEY, WM_KEYUP, KEY_UP},
    {"Alt and Space", WM_SYSCHAR, L' ', KEY_ALT, 0, NOWHERE},
    {"Space on a button, pressed", WM_KEYDOWN, VK_SPACE, KEY, 0, NOWHERE},
    {"WM_LBUTTONDOWN", WM_LBUTTONDOWN, MK_LBUTTON, MIDDLE, 0, NOWHERE},
    {"WM_RBUTTONDOWN and WM_RBUTTONUP", WM_RBUTTONDOWN, MK_RBUTTON, MIDDLE, WM_RBUTTONUP, MIDDLE},
    {"WM_CLOSE", WM_CLOSE, 0, NOWHERE, 0, NOWHERE},
};

LPARAM where(HWND window, At at)
{
    RECT r;
    GetWindowRect(window, &r);
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    switch (at) {
    case CAPTION: p.y = r.top + 8; break;
    case ICON: p = {r.left + GetSystemMetrics(SM_CXSIZEFRAME) + 4, r.top + 8}; break;
    case CLOSE_BOX: p = {r.right - 12, r.top + 8}; break;
    case CORNER: p = {r.right - 2, r.bottom - 2}; break;
    case MIDDLE: ScreenToClient(window, &p); break;  // a client-area message
    case NOWHERE: return (LPARAM)-1;
    case KEY_ALT: return 0x20380001;      // the context bit: Alt is down
    case KEY_UP_ALT: return 0xE0380001;   // let go, Alt down
    case KEY: return 0x00390001;
    case KEY_UP: return 0xC0390001;
    }
    return MAKELPARAM(p.x, p.y);
}

// One send, with its answer awaited for up to 5 s: how long it took, or the error.
bool send_timed(HWND to, UINT message, WPARAM wparam, LPARAM lparam, DWORD *took, DWORD *error)
{
    const DWORD start = GetTickCount();
    DWORD_PTR answer = 0;
    SetLastError(0);
    const bool answered = SendMessageTimeoutW(to, message, wparam, lparam, SMTO_NORMAL, 5000, &answer) != 0;
    *error = answered ? 0 : GetLastError();
    *took = GetTickCount() - start;
    return answered;
}

struct Target {
    const char *name;
    int control;    // the menu's control, 0 for the menu
    bool progress;  // the progress window, which shows during a long unpack only
};

void PrintTo(const Target &t, std::ostream *out) { *out << t.name; }

// The recording installer, held until the test lets it go.
class HeldInstaller : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_installer_env(L"e2e-modal", L"LockmereModalRelease", &temp, &record);
        release = CreateEventW(NULL, TRUE, FALSE, L"LockmereModalRelease");
    }
    void TearDown() override
    {
        SetEvent(release);
        CloseHandle(release);
        SetEnvironmentVariableW(kRecordVar, NULL);
        SetEnvironmentVariableW(kHoldVar, NULL);
    }
    std::wstring temp, record;
    HANDLE release = NULL;
};

class SentDuringAnInstall : public HeldInstaller, public ::testing::WithParamInterface<Target> {};

TEST_P(SentDuringAnInstall, ComesBackAtOnceAndTheMenuComesBackWhenTheInstallerExits)
{
    const Target &t = GetParam();
    Launcher l;
    HWND menu = t.progress ? start_slow(l) : start_and_wait_for_menu(l, g_launcher);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_INSTALL_MAIN);
    HWND to = menu;
    if (t.control) to = GetDlgItem(menu, t.control);
    if (t.progress) to = wait_progress(l);
    else ASSERT_TRUE(wait_while_busy(0, "the installer's record", [&] { return read_records(record).size() == 1; }));
    ASSERT_NE(nullptr, to);

    size_t sent = 0;
    for (const Sent &s : kSent) {
        SCOPED_TRACE(s.what);
        DWORD took = 0, error = 0;
        bool answered = send_timed(to, s.message, s.wparam, where(to, s.at), &took, &error);
        if (answered && s.then) answered = send_timed(to, s.then, s.wparam, where(to, s.then_at), &took, &error);
        if (!answered && t.progress && !IsWindow(to) && error != ERROR_TIMEOUT) {
            printf("  the progress window was gone before %s could be sent\n", s.what);
            break;
        }
        sent++;
        // Unanswered, the launcher is in a loop: everything after would wait too.
        ASSERT_TRUE(answered) << "no answer within 5 s (error " << error << ")";
        EXPECT_LT(took, 2000u) << "ms for the answer";
    }
    printf("  %zu of %zu kinds sent to the %s\n", sent, sizeof kSent / sizeof kSent[0], t.name);
    if (t.progress) {
        EXPECT_GE(sent, 10u) << "too few kinds reached the progress window while it showed";
    }
    if (t.control) {
        EXPECT_TRUE(IsWindow(to)) << "the control was destroyed";
    }
    EXPECT_FALSE(IsWindowVisible(menu)) << "the menu shows while the install runs";

    const auto runs = [&] {
        std::vector<std::map<std::string, std::string>> r;
        wait_while_busy(0, "the installer's record", [&] { return (r = read_records(record)).size() == 1; });
        return r;
    }();
    ASSERT_EQ(1u, runs.size()) << "the installer never ran";
    HANDLE installer = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)atol(runs[0].at("pid").c_str()));
    EXPECT_NE(nullptr, installer);
    SetEvent(release);
    if (installer) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(installer, 20000)) << "the installer did not exit";
        CloseHandle(installer);
    }
    const DWORD exited = GetTickCount();
    ASSERT_TRUE(wait_until([&] { return IsWindowVisible(menu) != FALSE; }, 10000)) << "the menu never came back";
    const DWORD back = GetTickCount() - exited;
    printf("  the menu back %lu ms after the installer's exit\n", back);
    EXPECT_LT(back, 1000u) << "ms from the installer's exit to the menu";
    EXPECT_TRUE(wait_for_menu_back(menu));
    EXPECT_FALSE(IsIconic(menu)) << "the menu came back minimised";
    EXPECT_EQ(nullptr, find_box(l, menu)) << "a box after an installer that ran";
    ASSERT_EQ(STILL_ACTIVE, l.wait_exit(0)) << "the launcher ended";
    close_menu(l, menu);
}

const Target kTargets[] = {
    {"Menu", 0, false},
    {"Button", IDC_INSTALL_SERVICE, false},
    {"Text", IDC_NOTE, false},
    {"ProgressWindow", 0, true},
};
INSTANTIATE_TEST_SUITE_P(, SentDuringAnInstall, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target> &info) { return std::string(info.param.name); });

// What another program does to the launcher to end it.
struct Ending {
    const char *name;
    bool box;  // while the failure box is up, else while the installer runs
    enum { QUIT_TO_MENU, QUIT_TO_THREAD, DESTROY } how;
};

void PrintTo(const Ending &e, std::ostream *out) { *out << e.name; }

void end_from_outside(HWND menu, int how)
{
    if (how == Ending::QUIT_TO_MENU) {
        EXPECT_TRUE(PostMessageW(menu, WM_QUIT, 0, 0));
    } else if (how == Ending::QUIT_TO_THREAD) {
        EXPECT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(menu, NULL), WM_QUIT, 0, 0));
    } else {
        DWORD_PTR answer;
        EXPECT_NE(0, SendMessageTimeoutW(menu, WM_DESTROY, 0, 0, SMTO_NORMAL, 10000, &answer));
    }
}

// The box's OK button lit and put out again by posted messages, read back: the
// box's loop has then taken everything queued before, and found its queue empty,
// so a WM_QUIT there would have ended it.
bool box_at_rest(HWND box)
{
    HWND ok = GetDlgItem(box, IDOK);
    if (!ok) ok = GetDlgItem(box, IDCANCEL);
    for (const bool push : {true, false}) {
        PostMessageW(ok, BM_SETSTATE, push, 0);
        const bool handled = wait_until([&] {
            DWORD_PTR state = 0;
            return SendMessageTimeoutW(ok, BM_GETSTATE, 0, 0, SMTO_NORMAL, 2000, &state) &&
                   ((state & BST_PUSHED) != 0) == push;
        }, 5000);
        if (!handled) return false;
    }
    return true;
}

class OnlyItsOwnExit : public HeldInstaller, public ::testing::WithParamInterface<Ending> {};

TEST_P(OnlyItsOwnExit, EndsTheLauncher)
{
    const Ending &e = GetParam();
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, e.box ? launcher_build(L"fault-missing") : g_launcher);
    ASSERT_NE(nullptr, menu);
    if (e.box) {
        click(menu, IDC_INSTALL_SERVICE);
        HWND box = wait_box(l, menu);
        ASSERT_NE(nullptr, box) << "no failure box";
        end_from_outside(menu, e.how);
        if (e.how != Ending::DESTROY) {
            // The quit ends the box's own loop: the box is shown again.
            EXPECT_TRUE(wait_until([&] { return !IsWindow(box) || l.wait_exit(0) != STILL_ACTIVE; }, 10000))
                << "the box's loop never met the quit";
            box = wait_box(l, menu, 5000);
            ASSERT_NE(nullptr, box) << "the box was not shown again (the launcher "
                                    << (l.wait_exit(0) == STILL_ACTIVE ? "runs" : "ended") << ")";
        }
        EXPECT_TRUE(box_at_rest(box)) << "the box did not stay";
        ASSERT_EQ(STILL_ACTIVE, l.wait_exit(0)) << "the launcher ended";
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(wait_until([&] { return !IsWindow(box); }, 10000));
    } else {
        click(menu, IDC_INSTALL_MAIN);
        ASSERT_TRUE(wait_while_busy(0, "the installer's record", [&] { return read_records(record).size() == 1; }));
        end_from_outside(menu, e.how);
        // Behind the quit, an Exit: dropped with it, or the launcher ends.
        if (e.how != Ending::DESTROY) {
            EXPECT_TRUE(PostMessageW(menu, WM_COMMAND, IDOK, 0));
        }
        SetEvent(release);
    }
    // Back in the launcher's own loop, which has taken what queued: a quit would have ended it.
    EXPECT_TRUE(wait_for_menu_back(menu));
    ASSERT_EQ(STILL_ACTIVE, l.wait_exit(0)) << "the launcher ended";
    EXPECT_EQ(nullptr, find_box(l, menu)) << "a box after the first";
    EXPECT_NE(nullptr, GetPropW(menu, kMenuMark)) << "the menu lost its mark: a second start would not find it";
    click(menu, IDOK);
    EXPECT_EQ(0u, l.wait_exit(10000)) << "Exit did not end the launcher";
}

const Ending kEndings[] = {
    {"QuitPostedToTheMenuDuringAnInstall", false, Ending::QUIT_TO_MENU},
    {"QuitPostedToTheThreadDuringAnInstall", false, Ending::QUIT_TO_THREAD},
    {"DestroySentDuringAnInstall", false, Ending::DESTROY},
    {"QuitPostedToTheMenuWhileTheBoxIsUp", true, Ending::QUIT_TO_MENU},
    {"QuitPostedToTheThreadWhileTheBoxIsUp", true, Ending::QUIT_TO_THREAD},
    {"DestroySentWhileTheBoxIsUp", true, Ending::DESTROY},
};
INSTANTIATE_TEST_SUITE_P(, OnlyItsOwnExit, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending> &info) { return std::string(info.param.name); });

}  // namespace
