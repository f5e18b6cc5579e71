// The fault matrix: each way an install can go wrong, and that nothing is lost.
#include "e2e_support.h"

namespace {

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

}  // namespace
