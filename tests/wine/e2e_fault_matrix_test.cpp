// The fault matrix: each way an install can go wrong, and that nothing is lost: the
// launcher lives on with its menu back, ends with 0, and the temporary directory
// holds nothing but what someone still holds, which is then marked for deletion
// at the next restart (setup.exe first, then its folder).
//
// A row of kFaults is one test, FaultMatrix.NothingIsLost/<name>. A new kind of
// fault is a row, and when it needs one, a function of its own: where the
// temporary directory is (a TempSetUp) or what happens while the installer runs
// (a WhileItRuns).
#include "e2e_support.h"

#include <memory>

namespace {

const wchar_t kRelease[] = L"LockmereFaultRelease";

// Where a row's job runs. Every launcher under Wine has administrator rights and
// runs its jobs in the system's temporary folder, which a row moves (a link to a
// test disk in its place, or nothing); a limited user's launcher (limited.dll in
// it) runs them in the user's temporary directory, TMP.
struct TempDir {
    std::wstring path;        // where the job folder is made
    std::wstring user;        // TMP, for the launcher and the installer
    bool named = false;       // a failure concerns it: the box names it first
    bool missing = false;     // it is not there, and must not be made
    std::wstring owned;       // a folder made on a test disk for the row, removed after it
    bool moved = false;       // the system's temporary folder was replaced, and is put back after
    bool file = false;        // by a file, removed after the row
};
// Makes the row's temporary directory from the fresh folder `base`; false when the
// test disk it needs is not mounted.
typedef bool (*TempSetUp)(const std::wstring &base, TempDir *temp);

bool system_temp(const std::wstring &base, TempDir *temp)
{
    temp->path = system_temp_dir();
    temp->user = base;
    return true;
}

// The system's temporary folder replaced by a link to `target`, or by nothing.
bool system_temp_moved_to(const std::wstring &base, const std::wstring &target, TempDir *temp)
{
    system_temp(base, temp);
    temp->named = true;
    temp->moved = replace_system_temp(target);
    EXPECT_TRUE(temp->moved) << "could not replace " << utf8(temp->path);
    return true;
}

// A 1 MiB disk, which the launcher fills.
bool system_temp_on_small_disk(const std::wstring &base, TempDir *temp)
{
    std::wstring disk;
    if (!fresh_dir_on(kSmallDiskVar, L"fault", &disk)) return false;
    temp->owned = disk;
    return system_temp_moved_to(base, disk, temp);
}

bool system_temp_read_only(const std::wstring &base, TempDir *temp)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(kReadOnlyDiskVar, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    return system_temp_moved_to(base, path, temp);
}

// NtCreateFile has no folder to make the job folder in.
bool system_temp_missing(const std::wstring &base, TempDir *temp)
{
    temp->missing = true;
    return system_temp_moved_to(base, L"", temp);
}

// A file where the folder should be.
bool system_temp_not_a_folder(const std::wstring &base, TempDir *temp)
{
    system_temp_moved_to(base, L"", temp);
    temp->file = true;
    return write_file(temp->path, Bytes(4, 'x'));
}

// <windows>\SystemTemp made in the prefix (Windows 11 has it): the job runs there,
// where only administrators create names, and marks what stays.
bool system_temp_folder(const std::wstring &base, TempDir *temp)
{
    temp->path = system_temp_folder_dir();
    temp->user = base;
    temp->owned = temp->path;
    return make_system_temp_folder();
}

bool user_temp(const std::wstring &base, TempDir *temp)
{
    temp->path = temp->user = base;
    return true;
}

bool user_temp_on_small_disk(const std::wstring &, TempDir *temp)
{
    temp->named = true;
    if (!fresh_dir_on(kSmallDiskVar, L"fault", &temp->path)) return false;
    temp->owned = temp->user = temp->path;
    return true;
}

// Too long for the job folder, setup.exe in it and the decoder's scratch name: only
// a user's temporary directory can be.
bool user_temp_too_long(const std::wstring &base, TempDir *temp)
{
    temp->path = temp->user = deep_dir(base, 240);
    temp->named = true;
    return true;
}

// What a row's test has at hand while the installer runs.
struct Install {
    Launcher *launcher;
    HWND menu;
    std::wstring exe;
    std::map<std::string, std::string> run;  // the installer's record
    HANDLE release;                          // the installer waits for it
    HANDLE *held;                            // a handle the row holds on the job's files, closed after it
};
// Done once the installer has written its record; releases it, or ends it.
typedef void (*WhileItRuns)(Install &install);

// A scanner holds setup.exe open without delete sharing after the installer exits.
void hold_setup_open(Install &in)
{
    *in.held = CreateFileW(widen(in.run["module"]).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0,
                           NULL);
    EXPECT_NE(INVALID_HANDLE_VALUE, *in.held) << "could not hold setup.exe open";
    HANDLE installer = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)atol(in.run["pid"].c_str()));
    EXPECT_NE(nullptr, installer);
    SetEvent(in.release);
    // Once the installer has ended, the launcher goes on trying to remove what stays:
    // a broadcast must not wait for the tries.
    if (installer) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(installer, 20000)) << "the installer did not end";
        CloseHandle(installer);
    }
    Broadcast b;
    EXPECT_TRUE(b.send(10000)) << "the broadcast did not come back";
    EXPECT_LT(b.took, 1000u) << "ms for a broadcast during the delete tries";
    EXPECT_TRUE(exists(widen(in.run["module"]))) << "nothing left to try when the broadcast came back";
}

// The installer never exits: the launcher waits, with no time limit, until it is
// ended from outside. Four seconds bound from below any limit it might have; the
// in-process test of the job (InstallJob.WaitsForTheInstallerWithoutLimit...) sees
// that its wait has none.
void installer_never_exits(Install &in)
{
    Sleep(4000);
    EXPECT_FALSE(IsWindowVisible(in.menu)) << "the menu came back while the installer ran";
    EXPECT_EQ(STILL_ACTIVE, in.launcher->wait_exit(0)) << "the launcher ended while waiting";
    HANDLE installer = OpenProcess(PROCESS_TERMINATE, FALSE, (DWORD)atol(in.run["pid"].c_str()));
    EXPECT_NE(nullptr, installer);
    if (installer) {
        TerminateProcess(installer, 1);
        CloseHandle(installer);
    }
}

// The installer leaves a child in its folder and exits: the menu comes back at once,
// without waiting for the child. Returns the job folder, once the menu is back.
std::wstring menu_back_at_once_with_a_child_left(Install &in)
{
    HANDLE installer = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)atol(in.run["pid"].c_str()));
    EXPECT_NE(nullptr, installer);
    SetEvent(in.release);
    if (installer) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(installer, 20000)) << "the installer did not exit";
        CloseHandle(installer);
    }
    const DWORD exited = GetTickCount();
    EXPECT_TRUE(wait_until([&] { return IsWindowVisible(in.menu) != FALSE; }, 10000));
    EXPECT_LT(GetTickCount() - exited, 500u) << "ms from the installer's exit to the menu";
    const std::wstring module = widen(in.run["module"]);
    return module.substr(0, module.rfind(L'\\'));
}

// The child ends a second later: its folder goes then, unmarked.
void child_ends_soon(Install &in)
{
    const std::wstring folder = menu_back_at_once_with_a_child_left(in);
    EXPECT_TRUE(exists(folder)) << "the child's folder went while the child was in it";
    Sleep(1000);
    HANDLE child_release = OpenEventW(EVENT_MODIFY_STATE, FALSE, kChildReleaseEvent);
    EXPECT_NE(nullptr, child_release);
    if (child_release) {
        SetEvent(child_release);
        CloseHandle(child_release);
    }
    EXPECT_TRUE(wait_until([&] { return !exists(folder); }, 10000)) << "the folder stayed after the child ended";
}

// The child outlives the minute of tries: then its folder is marked for the restart.
// The minute passes at once on the launcher's clock (clock.dll), not on the test's.
void child_outlives_the_tries(Install &in)
{
    const std::wstring clock = beside_test_program(L"clock.dll");
    ASSERT_TRUE(inject_library(in.launcher->process.hProcess, clock));
    const std::wstring folder = menu_back_at_once_with_a_child_left(in);
    EXPECT_TRUE(pending_deletes().empty()) << "marked before the minute was over";
    ASSERT_TRUE(call_library(in.launcher->process.hProcess, clock, "pass_a_minute"));
    EXPECT_TRUE(wait_until([&] { return !pending_deletes().empty(); }, 20000)) << "not marked after the tries";
    EXPECT_TRUE(exists(folder));
}

void second_launcher_starts(Install &in)
{
    Launcher second;
    ASSERT_TRUE(second.start(in.exe));
    EXPECT_EQ(0u, second.wait_exit(10000));
    EXPECT_EQ(nullptr, find_dialog_of(second.process.dwProcessId));
    EXPECT_FALSE(IsWindowVisible(in.menu));
    SetEvent(in.release);
}

struct Fault {
    const char *name;  // of the row's test: letters and digits
    const char *what;
    const wchar_t *build = L"launcher";  // the folder of the launcher build, beside tests/launcher
    int button = IDC_INSTALL_MAIN;
    TempSetUp temp = system_temp;
    bool limited = false;                       // limited.dll in the launcher
    bool slow_reads = false;                    // slow.dll in the launcher: the progress window shows first
    const wchar_t *env = NULL, *value = NULL;   // for the installer
    const wchar_t *child = NULL;                // what the installer leaves running (folder_user.exe's arguments)
    WhileItRuns while_it_runs = NULL;           // NULL: the installer, if it runs, exits at once
    bool installer_runs = false;
    const char *left = "";  // "": nothing; "lcm/setup.exe": a job folder holding setup.exe
    unsigned marked = 0;    // paths marked for deletion at the next restart
    DWORD box = 0;          // the error whose system text the failure box shows; 0: no box

    Fault(const char *row, const char *description) : name(row), what(description) {}
    Fault &in_build(const wchar_t *folder) { build = folder; return *this; }
    Fault &by_button(int id) { button = id; return *this; }
    Fault &temp_dir(TempSetUp set_up) { temp = set_up; return *this; }
    Fault &as_limited_user(TempSetUp set_up) { temp = set_up; limited = true; return *this; }
    Fault &reading_slowly() { slow_reads = true; return *this; }
    Fault &installer_env(const wchar_t *var, const wchar_t *to) { env = var; value = to; return *this; }
    Fault &leaving_child(const wchar_t *arguments) { child = arguments; installer_runs = true; return *this; }
    Fault &while_running(WhileItRuns step) { while_it_runs = step; installer_runs = true; return *this; }
    Fault &runs_installer() { installer_runs = true; return *this; }
    Fault &leaves(const char *what_is_left, unsigned paths_marked) { left = what_is_left; marked = paths_marked; return *this; }
    Fault &fails_with(DWORD error) { box = error; return *this; }
};

void PrintTo(const Fault &f, std::ostream *out) { *out << f.what; }

const Fault kFaults[] = {
    Fault("DiskFullWhileWritingSetup", "disk full while writing setup.exe")
        .in_build(L"fault-big").temp_dir(system_temp_on_small_disk).fails_with(ERROR_DISK_FULL),
    Fault("DiskFullWhileDecoding", "disk full while decoding")
        .in_build(L"fault-big").by_button(IDC_INSTALL_SERVICE).temp_dir(system_temp_on_small_disk)
        .fails_with(ERROR_DISK_FULL),
    Fault("DiskFullAfterTheProgressWindowShowed", "disk full after the progress window showed")
        .in_build(L"fault-slow").temp_dir(system_temp_on_small_disk).reading_slowly().fails_with(ERROR_DISK_FULL),
    Fault("TemporaryFolderNotWritable", "system temporary folder not writable")
        .temp_dir(system_temp_read_only).fails_with(ERROR_ACCESS_DENIED),
    Fault("NoTemporaryNameObtainable", "system temporary folder missing")
        .temp_dir(system_temp_missing).fails_with(ERROR_PATH_NOT_FOUND),
    Fault("TemporaryFolderNotAFolder", "system temporary folder a file")
        .temp_dir(system_temp_not_a_folder).fails_with(ERROR_PATH_NOT_FOUND),
    Fault("SetupHeldOpenAfterTheInstallerExits", "setup.exe held open after the installer exits")
        .while_running(hold_setup_open).leaves("lcm/setup.exe", 0),
    Fault("SetupHeldOpenInSystemTemp", "setup.exe held open after the installer exits, in SystemTemp")
        .temp_dir(system_temp_folder).while_running(hold_setup_open).leaves("lcm/setup.exe", 2),
    Fault("ChildOfTheInstallerLivesOnForASecond", "a child of the installer lives on in the folder for a second")
        .leaving_child(L"stay 60000").while_running(child_ends_soon),
    Fault("ChildOfTheInstallerOutlivesTheTries", "a child of the installer outlives the minute of tries")
        .temp_dir(system_temp_folder).leaving_child(L"stay 90000").while_running(child_outlives_the_tries)
        .leaves("lcm/", 1),
    Fault("SelfDeletingInstallersHelper", "a self-deleting installer's helper")
        .leaving_child(L"delete 1000"),
    Fault("ScannerListsTheFolderDuringTheCleanUp", "a scanner lists the folder during the clean-up")
        .by_button(IDC_INSTALL_SERVICE).leaving_child(L"list 1000"),
    Fault("CorruptedPayload", "corrupted payload")
        .in_build(L"fault-corrupt").fails_with(ERROR_FILE_CORRUPT),
    Fault("TruncatedPayload", "truncated payload")
        .in_build(L"fault-corrupt").by_button(IDC_INSTALL_SERVICE).fails_with(ERROR_FILE_CORRUPT),
    Fault("MissingPayloadResource", "missing payload resource")
        .in_build(L"fault-missing").by_button(IDC_INSTALL_SERVICE).fails_with(ERROR_RESOURCE_NAME_NOT_FOUND),
    Fault("DecodedPayloadNotAProgram", "decoded payload that is not a program")
        .in_build(L"fault-notprogram").fails_with(ERROR_BAD_EXE_FORMAT),
    Fault("InstallerThatCrashes", "installer that crashes")
        .installer_env(kCrashVar, L"1").runs_installer(),
    Fault("InstallerThatExitsNonZero", "installer that exits non-zero")
        .by_button(IDC_INSTALL_SERVICE).installer_env(kExitCodeVar, L"1603").runs_installer(),
    Fault("InstallerThatNeverExits", "installer that never exits")
        .while_running(installer_never_exits),
    Fault("SecondLauncherDuringAnInstall", "second launcher during an install")
        .while_running(second_launcher_starts),
    // A limited user's launcher, in the user's temporary directory: nothing is marked.
    Fault("LimitedUserDiskFullWhileWritingSetup", "a limited user's disk full while writing setup.exe")
        .in_build(L"fault-big").as_limited_user(user_temp_on_small_disk).fails_with(ERROR_DISK_FULL),
    Fault("LimitedUserTemporaryDirectoryTooLong", "a limited user's temporary directory too long for the paths")
        .as_limited_user(user_temp_too_long).fails_with(ERROR_FILENAME_EXCED_RANGE),
    Fault("LimitedUserSetupHeldOpenAfterTheInstallerExits", "a limited user's setup.exe held open after it exits")
        .as_limited_user(user_temp).while_running(hold_setup_open).leaves("lcm/setup.exe", 0),
};

std::string row_name(const ::testing::TestParamInfo<Fault> &info) { return info.param.name; }

// What a temporary directory holds, in the notation of kFaults.
std::string left_in(const std::wstring &dir)
{
    std::string out;
    for (const std::wstring &name : list_dir(dir)) {
        if (!out.empty()) out += " ";
        if (_wcsnicmp(name.c_str(), kJobFolderPrefix, 3) == 0 && is_dir(dir + L"\\" + name)) {
            out += "lcm/";
            std::vector<std::wstring> inside = list_dir(dir + L"\\" + name);
            for (size_t i = 0; i < inside.size(); i++) out += (i ? "," : "") + utf8(inside[i]);
        } else {
            out += utf8(name);
        }
    }
    return out;
}

class FaultMatrix : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override
    {
        const Fault &f = GetParam();
        // The installer waits for the row's release only where the row does something meanwhile.
        fresh_installer_env(L"fault", f.while_it_runs ? kRelease : NULL, &base, &record);
        release = CreateEventW(NULL, TRUE, FALSE, kRelease);
        child_release = CreateEventW(NULL, TRUE, FALSE, kChildReleaseEvent);
        if (f.env) SetEnvironmentVariableW(f.env, f.value);
        if (f.child)
            SetEnvironmentVariableW(kChildVar, (L"\"" + beside_test_program(L"folder_user.exe") + L"\" " + f.child).c_str());
        if (!f.temp(base, &temp)) GTEST_SKIP() << "no test disk (the tests mount one when they run as root)";
        set_temp_dir(temp.user);
        clear_pending_deletes();
    }

    // Whatever the row did and however far it got.
    void TearDown() override
    {
        const Fault &f = GetParam();
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        if (f.env) SetEnvironmentVariableW(f.env, NULL);
        SetEnvironmentVariableW(kChildVar, NULL);
        // A helper that lived on ends now, and its folder goes with the row's; after a
        // failure, the launcher and whatever it started end first.
        SetEvent(child_release);
        SetEvent(release);
        if (HasFailure()) launcher.reset();
        if (f.child) {
            EXPECT_TRUE(wait_until([&] { return remove_tree(base), !exists(base); }, 10000)) << "the helper's folder stayed";
        }
        launcher.reset();
        if (temp.moved) {
            if (temp.file) DeleteFileW(temp.path.c_str());
            EXPECT_TRUE(restore_system_temp()) << "the system's temporary folder was not put back";
        }
        if (!temp.owned.empty()) remove_tree(temp.owned);
        clear_pending_deletes();
        CloseHandle(child_release);
        CloseHandle(release);
    }

    // The install button pressed; for a row that fails, the failure box checked and closed.
    void press(HWND menu)
    {
        const Fault &f = GetParam();
        if (f.box) {
            click(menu, f.button);
            if (f.slow_reads) {
                EXPECT_NE(nullptr, wait_progress(*launcher)) << "no progress window before the failure";
            }
            expect_failure_box(*launcher, menu, f.button, f.box, temp.named ? temp.path + L"\\" : L"");
        } else if (!f.while_it_runs) {
            // Sent, not posted: it returns once the launcher's install step is over.
            DWORD_PTR ignored;
            EXPECT_NE(0, SendMessageTimeoutW(GetDlgItem(menu, f.button), BM_CLICK, 0, 0, SMTO_NORMAL, 60000, &ignored));
        } else {
            click(menu, f.button);
        }
    }

    void expect_menu_back(HWND menu)
    {
        const Fault &f = GetParam();
        EXPECT_TRUE(wait_for_menu_back(menu)) << "the menu did not come back";
        EXPECT_EQ(nullptr, find_box(*launcher, menu)) << "a box after an installer that ran, or a second one";
        EXPECT_EQ(f.installer_runs, !read_records(record).empty()) << "the installer ran";
        // What nobody holds any longer goes within the first seconds of the tries.
        if (!f.left[0] && !temp.missing) {
            EXPECT_TRUE(wait_until([&] { return left_in(temp.path).empty(); }, 10000)) << left_in(temp.path);
        }
    }

    // Once the launcher has ended, which marks what still stays.
    void expect_nothing_lost(const std::wstring &exe)
    {
        const Fault &f = GetParam();
        if (temp.missing) {
            EXPECT_FALSE(exists(temp.path)) << "the missing directory was made";
        } else if (!temp.file) {
            EXPECT_EQ(f.left, left_in(temp.path));
        }
        if (temp.user != temp.path) {
            EXPECT_TRUE(list_dir(temp.user).empty()) << "written to the user's temporary directory";
        }
        const std::vector<std::wstring> marked = pending_deletes();
        EXPECT_EQ(f.marked, marked.size()) << "marked for the restart";
        if (!marked.empty()) {
            EXPECT_EQ(0, _wcsnicmp(marked.back().c_str(), (L"\\??\\" + temp.path + L"\\lcm").c_str(),
                                   temp.path.size() + 8))
                << "the folder last: " << utf8(marked.back());
        }
        const std::wstring exe_dir = exe.substr(0, exe.rfind(L'\\'));
        EXPECT_EQ(1u, list_dir(exe_dir).size()) << "written beside the launcher";
    }

    std::wstring base, record;
    TempDir temp;
    HANDLE release = NULL, child_release = NULL;
    HANDLE held = INVALID_HANDLE_VALUE;
    std::unique_ptr<Launcher> launcher{new Launcher};
};

TEST_P(FaultMatrix, NothingIsLost)
{
    const Fault &f = GetParam();
    const std::wstring exe = launcher_build(f.build);
    HWND menu = start_and_wait_for_menu(*launcher, exe);
    ASSERT_NE(nullptr, menu);
    if (f.limited) {
        ASSERT_TRUE(run_as_limited_user(*launcher));
    }
    if (f.slow_reads) {
        ASSERT_TRUE(inject_library(launcher->process.hProcess, beside_test_program(L"slow.dll")));
    }
    press(menu);
    if (f.while_it_runs) {
        std::vector<std::map<std::string, std::string>> runs;
        ASSERT_TRUE(wait_until([&] { return !(runs = read_records(record)).empty(); }, 20000))
            << "the installer did not run";
        Install install = {launcher.get(), menu, exe, runs[0], release, &held};
        f.while_it_runs(install);
        if (HasFatalFailure()) return;
    }
    expect_menu_back(menu);
    close_menu(*launcher, menu);
    expect_nothing_lost(exe);
}

INSTANTIATE_TEST_SUITE_P(, FaultMatrix, ::testing::ValuesIn(kFaults), row_name);

}  // namespace
