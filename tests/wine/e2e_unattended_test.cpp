// The launcher's command line, driven from outside: installs without the menu,
// their exit codes, the tail handed to the installer, the log, the extracted
// installers, the single instance and the caller check.
#include "e2e_support.h"

#include <algorithm>
#include <set>

namespace {

// What the test program sees of a launcher from its start to its exit.
struct Seen {
    DWORD code = STILL_ACTIVE;
    std::vector<std::wstring> boxes;   // the texts of the boxes it showed (each closed with OK)
    std::vector<std::string> visible;  // the classes of its windows seen visible at any look
    std::vector<std::string> made;     // the classes of its top-level windows made (event hook)
};

struct Looked {
    std::vector<DWORD> pids;  // the launcher, and what else runs in its job (a parent of its, the installer)
    std::vector<HWND> *visible;
};

static BOOL CALLBACK look(HWND window, LPARAM param)
{
    Looked *l = reinterpret_cast<Looked *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (std::find(l->pids.begin(), l->pids.end(), pid) != l->pids.end() && IsWindowVisible(window))
        l->visible->push_back(window);
    return TRUE;
}

std::vector<DWORD> processes_of(const Launcher &l)
{
    std::vector<DWORD> pids = {l.process.dwProcessId};
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[64];
    } ids = {};
    ids.list.NumberOfAssignedProcesses = 65;
    if (l.job && QueryInformationJobObject(l.job, JobObjectBasicProcessIdList, &ids, sizeof ids, NULL))
        for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 65; i++)
            pids.push_back((DWORD)ids.list.ProcessIdList[i]);
    return pids;
}

std::wstring long_text(HWND window)
{
    wchar_t buf[4096] = {0};
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, NULL);
    return buf;
}

// Watches the launcher `l` (already started) until it ends: every look notes its
// visible windows; a box is read and closed with OK.
Seen watch_to_exit(Launcher &l, DWORD ms = 120000)
{
    Seen seen;
    MadeWindows watch(l.process.dwProcessId, true);
    std::set<std::string> noted;
    const DWORD start = GetTickCount();
    for (;;) {
        std::vector<HWND> visible;
        Looked looked = {processes_of(l), &visible};
        EnumWindows(look, reinterpret_cast<LPARAM>(&looked));
        for (HWND w : visible) {
            wchar_t cls[64] = {0};
            GetClassNameW(w, cls, 64);
            if (noted.insert(utf8(cls)).second) seen.visible.push_back(utf8(cls));
            if (lstrcmpW(cls, L"#32770") == 0) {
                seen.boxes.push_back(long_text(GetDlgItem(w, 0xFFFF)));
                PostMessageW(w, WM_COMMAND, IDOK, 0);
                wait_until([&] { return !IsWindow(w) || !IsWindowVisible(w); }, 10000);
            }
        }
        if (WaitForSingleObject(l.process.hProcess, 10) == WAIT_OBJECT_0) break;
        if (GetTickCount() - start > ms) {
            ADD_FAILURE() << "the launcher did not end within " << ms << " ms";
            return seen;
        }
    }
    GetExitCodeProcess(l.process.hProcess, &seen.code);
    seen.made = watch.stop();
    return seen;
}

std::wstring replace_all(std::wstring s, const std::wstring &from, const std::wstring &to)
{
    for (size_t at = 0; (at = s.find(from, at)) != std::wstring::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

std::string without_cr(const std::wstring &text)
{
    std::wstring t = text;
    t.erase(std::remove(t.begin(), t.end(), L'\r'), t.end());
    return utf8(t);
}

std::vector<std::string> lines_of(const std::wstring &path)
{
    Bytes data;
    std::vector<std::string> lines;
    if (!read_file(path, &data)) return lines;
    std::string text(data.begin(), data.end()), line;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.push_back(line);
            line.clear();
            i++;
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The line of `lines` after `from` that holds `piece` past its time stamp; its index or -1.
int find_line(const std::vector<std::string> &lines, const std::string &piece, int from = 0)
{
    for (int i = from; i < (int)lines.size(); i++)
        if (lines[i].size() > 24 && lines[i].find(piece, 24) != std::string::npos) return i;
    return -1;
}

const char kMarker[] = "Lockmere setup launcher log (LocmerSSgi_Setup.exe)";

bool has_private_namespaces()
{
    return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreatePrivateNamespaceW") != NULL;
}

class Unattended : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_installer_env(L"unattended", NULL, &temp, &record);
        // The links that a row made stay where remove_tree leaves them.
        scratch = fresh_dir(L"unattended-files");
        ASSERT_TRUE(remove_with_unix(scratch));
        scratch = fresh_dir(L"unattended-files");
        log = scratch + L"\\setup log.txt";
        out = scratch + L"\\extracted";
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(kRecordVar, NULL);
        SetEnvironmentVariableW(kHoldVar, NULL);
        SetEnvironmentVariableW(kExitCodeVar, NULL);
    }
    std::wstring with_paths(const std::wstring &args) const
    {
        return replace_all(replace_all(args, L"{log}", log), L"{dir}", out);
    }
    Seen run(const std::wstring &args, const std::wstring &exe = g_launcher)
    {
        Launcher l;
        if (!l.start(exe, NULL, with_paths(args))) {
            ADD_FAILURE() << "could not start " << utf8(exe);
            return Seen();
        }
        return watch_to_exit(l);
    }
    // Nothing was done: no installer ran, no job folder and no file was made.
    void expect_nothing_done()
    {
        EXPECT_EQ(0u, read_records(record).size()) << "an installer ran";
        EXPECT_EQ("", left_in_temp(temp));
        EXPECT_FALSE(exists(log)) << "a log was written";
        EXPECT_FALSE(exists(out)) << "the extract folder was made";
    }

    std::wstring temp, record, scratch, log, out;
};

// Each exit code, the boxes that go with it, and which installer ran.
enum Box { NO_BOX, USAGE_BOX, FAILURE_BOX, ELEVATION_BOX };

struct ExitRow {
    const char *name;
    const wchar_t *build;  // NULL: the launcher with the recording installers
    const wchar_t *args;
    const wchar_t *installer_exit;  // what the recording installer returns (NULL: 0)
    DWORD code;
    Box box;
    const char *installer;  // the one that ran, NULL for none
};

class ExitCodes : public Unattended, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(ExitCodes, AsTheCommandLineAndTheInstallerSay)
{
    const ExitRow &row = GetParam();
    SetEnvironmentVariableW(kExitCodeVar, row.installer_exit);
    const Seen seen = run(row.args, row.build ? launcher_build(row.build) : g_launcher);
    EXPECT_EQ(row.code, seen.code);
    const auto runs = read_records(record);
    if (row.installer) {
        ASSERT_EQ(1u, runs.size());
        EXPECT_EQ(row.installer, runs[0].at("name"));
    } else {
        EXPECT_EQ(0u, runs.size()) << "an installer ran";
    }
    if (row.box == NO_BOX) {
        EXPECT_EQ(0u, seen.boxes.size()) << "a box: " << (seen.boxes.empty() ? "" : utf8(seen.boxes[0]));
    } else {
        ASSERT_EQ(1u, seen.boxes.size());
        if (row.box == USAGE_BOX) {
            EXPECT_EQ(launcher_text(IDS_USAGE), without_cr(seen.boxes[0]));
        } else {
            EXPECT_NE(std::string::npos, utf8(seen.boxes[0]).find(system_text(seen.code)));
        }
    }
    EXPECT_EQ("", left_in_temp(temp));
}

const ExitRow kExitRows[] = {
    {"InstallerSucceeds", NULL, L"/install=main /quiet", NULL, 0, NO_BOX, "main"},
    {"InstallerNeedsARestart", NULL, L"-INSTALL=Main -Quiet", L"3010", 3010, NO_BOX, "main"},
    {"InstallerFails", NULL, L"/install=main /passive", L"1603", 1603, NO_BOX, "main"},
    // Cannot be told from the launcher's own: the docs say so.
    {"InstallerReturnsInstallInProgress", NULL, L"/install=main /quiet", L"1618", 1618, NO_BOX, "main"},
    {"ServiceWithWhatAClickShows", NULL, L"/install=service", NULL, 0, NO_BOX, "service"},
    {"DamagedPayloadQuiet", L"fault-corrupt", L"/install=main /quiet", NULL, ERROR_FILE_CORRUPT, NO_BOX, NULL},
    {"DamagedPayloadShowsTheFailureBox", L"fault-corrupt", L"/install=main", NULL, ERROR_FILE_CORRUPT, FAILURE_BOX,
     NULL},
    {"MissingPayloadPassiveShowsNoBox", L"fault-missing", L"/install=service /passive", NULL,
     ERROR_RESOURCE_NAME_NOT_FOUND, NO_BOX, NULL},
    {"Usage", NULL, L"/?", NULL, 0, USAGE_BOX, NULL},
    {"UsageWinsOverTheRest", NULL, L"/install=main -help", NULL, 0, USAGE_BOX, NULL},
    {"UsageQuiet", NULL, L"/help /quiet", NULL, 0, NO_BOX, NULL},
};
INSTANTIATE_TEST_SUITE_P(Rows, ExitCodes, ::testing::ValuesIn(kExitRows),
                         [](const ::testing::TestParamInfo<ExitRow> &i) { return std::string(i.param.name); });

// A bad command line: 87, and nothing done (no installer, no job folder, no log, no folder).
struct BadRow {
    const char *name;
    std::wstring args;
    bool usage_box;
};

class BadLine : public Unattended, public ::testing::WithParamInterface<BadRow> {};

TEST_P(BadLine, EndsWith87AndDoesNothing)
{
    const Seen seen = run(GetParam().args);
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, seen.code);
    ASSERT_EQ(GetParam().usage_box ? 1u : 0u, seen.boxes.size());
    if (GetParam().usage_box) {
        EXPECT_EQ(launcher_text(IDS_USAGE), without_cr(seen.boxes[0]));
    }
    expect_nothing_done();
}

const BadRow kBadRows[] = {
    {"UnknownSwitch", L"/install=main /silent \"/log={log}\"", true},
    {"UnknownSwitchQuiet", L"/install=main /quiet /silent \"/log={log}\"", false},
    {"NotASwitch", L"main \"/log={log}\"", true},
    {"InstallWithoutValue", L"/install /quiet \"/log={log}\"", false},
    {"InstallWithAnUnknownValue", L"/install=both /passive \"/log={log}\"", false},
    {"InstallWithExtract", L"/install=main \"/extract={dir}\" /quiet \"/log={log}\"", false},
    {"SwitchTwice", L"/install=main /quiet -QUIET \"/log={log}\"", false},
    {"LogTwice", L"/install=main /quiet \"/log={log}\" \"/log={log}\"", false},
    {"QuietWithPassive", L"/install=main /quiet /passive \"/log={log}\"", false},
    {"DashesWithoutInstall", L"\"/extract={dir}\" /quiet \"/log={log}\" -- /S", false},
    {"QuietWithoutInstall", L"/quiet \"/log={log}\"", false},
};
INSTANTIATE_TEST_SUITE_P(Rows, BadLine, ::testing::ValuesIn(kBadRows),
                         [](const ::testing::TestParamInfo<BadRow> &i) { return std::string(i.param.name); });

// What follows "--" reaches the installer as it stands, after its quoted path.
struct TailRow {
    const char *name;
    std::wstring after;  // what follows the switches
    std::wstring tail;   // what the installer gets after its quoted path and a space ("" for nothing)
};

class Tail : public Unattended, public ::testing::WithParamInterface<TailRow> {};

TEST_P(Tail, ReachesTheInstallerVerbatim)
{
    const Seen seen = run(L"/install=main /quiet" + GetParam().after);
    EXPECT_EQ(0u, seen.code);
    const auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    const std::wstring cmdline = widen(runs[0].at("cmdline")), quoted = L"\"" + widen(runs[0].at("module")) + L"\"";
    ASSERT_GE(cmdline.size(), quoted.size());
    EXPECT_EQ(0, _wcsicmp(quoted.c_str(), cmdline.substr(0, quoted.size()).c_str())) << utf8(cmdline);
    const std::wstring rest = cmdline.substr(quoted.size());
    EXPECT_EQ(utf8(GetParam().tail.empty() ? L"" : L" " + GetParam().tail), utf8(rest));
}

const TailRow kTails[] = {
    {"WithoutDashes", L"", L""},
    {"EmptyTail", L" --", L""},
    {"Nsis", L" -- /S", L"/S"},
    {"QuotesSpacesAndBackslashes", L" -- /D=\"C:\\a b\\\"  \"x  y\" \\\"z\\\\\"", L"/D=\"C:\\a b\\\"  \"x  y\" \\\"z\\\\\""},
    {"Japanese", L" -- /D=C:\\\u65E5\u672C\u8A9E\\\u30D5\u30A9\u30EB\u30C0\u30FC", L"/D=C:\\\u65E5\u672C\u8A9E\\\u30D5\u30A9\u30EB\u30C0\u30FC"},
    {"DashesAndSwitchesOfItsOwn", L" -- -- /install=service /quiet /bogus", L"-- /install=service /quiet /bogus"},
    {"SecondBlankKept", L" --  /S", L" /S"},
    {"LongerThanMaxPath", L" -- /x=" + std::wstring(600, L'a'), L"/x=" + std::wstring(600, L'a')},
};
INSTANTIATE_TEST_SUITE_P(Rows, Tail, ::testing::ValuesIn(kTails),
                         [](const ::testing::TestParamInfo<TailRow> &i) { return std::string(i.param.name); });

// Too long to fit behind the longest setup.exe path (MAX_PATH) in the 32,767
// characters CreateProcessW takes: refused before the job folder is made.
TEST_F(Unattended, TailThatCannotFitEndsWith87BeforeAnyJob)
{
    // As long as the launcher's own command line allows: more than 32,767 - 1 - MAX_PATH.
    const std::wstring args = L"/install=main /quiet \"/log={log}\" -- ";
    const size_t room = 32767 - 1 - (L"\"" + g_launcher + L"\" " + with_paths(args)).size();
    ASSERT_GE(room, (size_t)(32767 - MAX_PATH)) << "the launcher's path is too long for this test";
    const Seen seen = run(args + std::wstring(room, L'x'));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, seen.code);
    const std::vector<std::string> lines = lines_of(log);
    EXPECT_LT(0, find_line(lines, "exit code 87"));
    EXPECT_EQ(-1, find_line(lines, "job folder")) << "a job folder was made";
    EXPECT_EQ(0u, read_records(record).size());
    EXPECT_EQ("", left_in_temp(temp));
}

TEST_F(Unattended, QuietShowsNoWindowAtAnyMomentPassiveShowsTheProgress)
{
    // The 16 MB payload that does not compress: the check and the unpack take long
    // enough for the progress window, which the passive run shows (the control).
    const std::wstring slow = launcher_build(L"fault-slow");
    const Seen passive = run(L"/install=main /passive", slow);
    EXPECT_EQ(0u, passive.code);
    EXPECT_NE(passive.made.end(), std::find(passive.made.begin(), passive.made.end(), utf8(kProgressClass)))
        << "the progress window was not made for /passive";
    EXPECT_NE(passive.visible.end(), std::find(passive.visible.begin(), passive.visible.end(), utf8(kProgressClass)))
        << "the progress window was not seen for /passive";
    EXPECT_EQ(0u, passive.boxes.size());

    const Seen quiet = run(L"/install=main /quiet", slow);
    EXPECT_EQ(0u, quiet.code);
    EXPECT_EQ(std::vector<std::string>(), quiet.visible) << "visible windows of a quiet launcher";
    for (const std::string &made : quiet.made) {
        EXPECT_EQ(std::string::npos, made.find("shown")) << made;
        EXPECT_NE(utf8(kProgressClass), made) << "a progress window made for /quiet";
    }
    EXPECT_EQ(2u, read_records(record).size());
    EXPECT_EQ("", left_in_temp(temp));
}

TEST_F(Unattended, LogOfInstallsAppendedToItsOwnFileOnly)
{
    SetEnvironmentVariableW(kExitCodeVar, L"3010");
    ASSERT_EQ(3010u, run(L"/install=main /quiet \"/log={log}\" -- /S \"a\tb\"").code);
    std::vector<std::string> lines = lines_of(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(kMarker, lines[0]);
    // In their order, each after its time stamp.
    const char *steps[] = {
        "started: ", "running with administrator rights: yes", ": elevated", "install DIVIRERUZIR without the menu",
        "self-check: the launcher's file is as built", "job folder: ", "payload DIVIRERUZIR: ",
        "installer started: \"", "setup.exe\" /S \"a\\x09b\"", "installer exited with 3010", "removed ",
        "exit code 3010",
    };
    int at = 1;
    for (const char *step : steps) {
        const int found = find_line(lines, step, at);
        EXPECT_LE(at, found) << "no line with " << step << " after line " << at;
        if (found >= 0) at = found;
    }
    for (size_t i = 1; i < lines.size(); i++) {
        // 2026-12-19 07:31:57.302
        ASSERT_GT(lines[i].size(), 24u);
        EXPECT_TRUE(lines[i][4] == '-' && lines[i][10] == ' ' && lines[i][13] == ':' && lines[i][19] == '.')
            << lines[i];
    }

    // A second run appends; a failure is logged with its error.
    SetEnvironmentVariableW(kExitCodeVar, NULL);
    ASSERT_EQ((DWORD)ERROR_FILE_CORRUPT, run(L"/install=main /quiet \"/log={log}\"", launcher_build(L"fault-corrupt")).code);
    lines = lines_of(log);
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), std::string(kMarker)));
    const int second = find_line(lines, "exit code 3010") + 1;
    EXPECT_LT(0, find_line(lines, "install failed before the installer ran: error 1392", second));
    EXPECT_LT(0, find_line(lines, "exit code 1392", second));
    EXPECT_EQ(-1, find_line(lines, "installer started", second));

    // A file that the launcher did not write is made new.
    ASSERT_TRUE(write_file(log, Bytes{'n', 'o', 't', ' ', 'o', 'u', 'r', 's', '\n'}));
    ASSERT_EQ(0u, run(L"/install=main /quiet \"/log={log}\"").code);
    lines = lines_of(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(kMarker, lines[0]);
    EXPECT_EQ(-1, find_line(lines, "not ours"));
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), std::string(kMarker)));
}

TEST_F(Unattended, LogEscapesWhatCouldStartALine)
{
    ASSERT_EQ(0u, run(L"/install=main /quiet \"/log={log}\" -- x\r\n2026-01-01 00:00:00.000 forged\x01\x7f\u2028").code);
    const std::vector<std::string> lines = lines_of(log);
    EXPECT_LT(0, find_line(lines, "x\\x0D\\x0A2026-01-01 00:00:00.000 forged\\x01\\x7F\\u2028"));
    for (const std::string &line : lines) EXPECT_NE(0u, line.find("2026-01-01")) << "a forged line: " << line;
}

TEST_F(Unattended, LogOfAMenuInstall)
{
    Launcher l;
    ASSERT_TRUE(l.start(g_launcher, NULL, with_paths(L"\"/log={log}\"")));
    HWND menu = l.wait_menu();
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_INSTALL_SERVICE);
    ASSERT_TRUE(wait_while_busy(0, "the installer's record", [&] { return read_records(record).size() >= 1; }));
    ASSERT_TRUE(wait_for_menu_back(menu));
    close_menu(l, menu);
    const std::vector<std::string> lines = lines_of(log);
    int at = 0;
    for (const char *step : {"started: ", "install RAVARURIRI from the menu", "self-check: the launcher's file is as built",
                             "job folder: ", "installer started: ", "installer exited with 0", "exit code 0"}) {
        const int found = find_line(lines, step, at);
        EXPECT_LE(at, found) << "no line with " << step;
        if (found >= 0) at = found;
    }
}

// The log's name is refused, and what is there stays as it was, when it is not a
// plain file of one name; a log that cannot be opened ends the launcher at once.
struct RefusedLog {
    const char *name;
    bool (*place)(const std::wstring &log, const std::wstring &victim);
    DWORD error;
};

bool hard_link(const std::wstring &log, const std::wstring &victim)
{
    return CreateHardLinkW(log.c_str(), victim.c_str(), NULL) != 0;
}
bool symbolic_link(const std::wstring &log, const std::wstring &victim) { return make_unix_link(log, victim); }
// The victim's name is free, with the link pointing at it: nothing may be made there.
bool dangling_link(const std::wstring &log, const std::wstring &victim)
{
    const std::wstring missing = victim + L".new";
    return write_file(missing, Bytes()) && make_unix_link(log, missing) && DeleteFileW(missing.c_str());
}
bool a_folder(const std::wstring &log, const std::wstring &) { return CreateDirectoryW(log.c_str(), NULL) != 0; }
bool missing_folder(const std::wstring &, const std::wstring &) { return true; }

class RefusedLogs : public Unattended, public ::testing::WithParamInterface<RefusedLog> {};

TEST_P(RefusedLogs, EndTheLauncherWithTheErrorAndTouchNothing)
{
    const std::wstring victim = scratch + L"\\startup.bat";
    const Bytes original = {'@', 'e', 'c', 'h', 'o', ' ', 'o', 'f', 'f', '\r', '\n'};
    ASSERT_TRUE(write_file(victim, original));
    // A name of the row's own: a Unix link that a row leaves is not every test's.
    std::wstring name = scratch + L"\\" + widen(GetParam().name) + L".log";
    if (GetParam().place == missing_folder) name = scratch + L"\\missing\\x.log";
    ASSERT_TRUE(GetParam().place(name, victim));
    Launcher l;
    ASSERT_TRUE(l.start(g_launcher, NULL, L"/install=main /quiet \"/log=" + name + L"\""));
    const Seen seen = watch_to_exit(l);
    Bytes now;
    ASSERT_TRUE(read_file(victim, &now));
    if (!broken_on_wine(GetParam().place == dangling_link && seen.code == ERROR_FILE_EXISTS,
                        "a link at the log's name that points at nothing is opened as the reparse point it is and "
                        "refused with ERROR_CANT_ACCESS_FILE; Wine follows it, finds nothing, and cannot make the "
                        "file new where the link is: refused all the same")) {
        EXPECT_EQ(GetParam().error, seen.code);
    }
    EXPECT_TRUE(now == original) << "the file behind the log's name was written";
    EXPECT_FALSE(exists(victim + L".new")) << "a file made through a link";
    EXPECT_EQ(0u, read_records(record).size()) << "an installer ran";
    EXPECT_EQ("", left_in_temp(temp));
}

const RefusedLog kRefusedLogs[] = {
    {"HardLinkToAnotherFile", hard_link, ERROR_TOO_MANY_LINKS},
    {"SymbolicLinkToAnotherFile", symbolic_link, ERROR_CANT_ACCESS_FILE},
    {"SymbolicLinkToNothingYet", dangling_link, ERROR_CANT_ACCESS_FILE},
    {"Folder", a_folder, ERROR_ACCESS_DENIED},
    {"InAMissingFolder", missing_folder, ERROR_PATH_NOT_FOUND},
};
INSTANTIATE_TEST_SUITE_P(Rows, RefusedLogs, ::testing::ValuesIn(kRefusedLogs),
                         [](const ::testing::TestParamInfo<RefusedLog> &i) { return std::string(i.param.name); });

Bytes program(const wchar_t *name)
{
    Bytes data;
    EXPECT_TRUE(read_file(beside_test_program((std::wstring(L"..\\..\\test-payloads\\") + name).c_str()), &data));
    return data;
}

TEST_F(Unattended, ExtractWritesBothInstallersAsPackedAndRunsNothing)
{
    const Seen seen = run(L"\"/extract={dir}\" /quiet \"/log={log}\"");
    ASSERT_EQ(0u, seen.code);
    EXPECT_EQ((std::vector<std::wstring>{kExtractedMain, kExtractedService}), list_dir(out));
    Bytes main, service;
    ASSERT_TRUE(read_file(out + L"\\" + kExtractedMain, &main));
    ASSERT_TRUE(read_file(out + L"\\" + kExtractedService, &service));
    EXPECT_TRUE(main == program(L"installer_main.exe")) << "the main installer differs from the packer's input";
    EXPECT_TRUE(service == program(L"installer_service.exe")) << "the service installer differs";
    EXPECT_EQ(0u, read_records(record).size()) << "an installer ran";
    EXPECT_EQ("", left_in_temp(temp));
    EXPECT_LT(0, find_line(lines_of(log), "exit code 0"));

    // Again into the same folder: nothing is overwritten, whichever name is taken.
    for (const wchar_t *taken : {kExtractedMain, kExtractedService}) {
        SCOPED_TRACE(utf8(taken));
        remove_tree(out);
        ASSERT_TRUE(CreateDirectoryW(out.c_str(), NULL));
        const Bytes mine = {'m', 'i', 'n', 'e'};
        ASSERT_TRUE(write_file(out + L"\\" + taken, mine));
        EXPECT_EQ((DWORD)ERROR_FILE_EXISTS, run(L"\"/extract={dir}\" /passive").code);
        EXPECT_EQ(std::vector<std::wstring>{taken}, list_dir(out));
        Bytes now;
        EXPECT_TRUE(read_file(out + L"\\" + taken, &now) && now == mine);
    }
}

TEST_F(Unattended, ExtractOntoADiskThatFillsDuringTheSecondLeavesNeither)
{
    std::wstring small;
    if (!fresh_dir_on(kSmallDiskVar, L"extract", &small)) GTEST_SKIP() << "no small test disk (run as root)";
    out = small + L"\\out";
    // A small first installer, and a second that does not fit.
    const Seen seen = run(L"\"/extract={dir}\" /quiet", launcher_build(L"extract-fill"));
    EXPECT_TRUE(seen.code == ERROR_DISK_FULL || seen.code == ERROR_HANDLE_DISK_FULL) << seen.code;
    EXPECT_EQ(std::vector<std::wstring>(), list_dir(out)) << "files left in the extract folder";
    remove_tree(small);
}

TEST_F(Unattended, AnotherLauncherRunningEndsWith1618AndDoesNothing)
{
    Launcher menu_launcher;
    HWND menu = start_and_wait_for_menu(menu_launcher, g_launcher);
    ASSERT_NE(nullptr, menu);
    // Another window in front: the menu must not be brought forward.
    const HWND front = GetForegroundWindow();
    const Seen seen = run(L"/install=main /quiet \"/log={log}\"");
    EXPECT_EQ(1618u, seen.code);
    EXPECT_EQ(0u, read_records(record).size());
    EXPECT_EQ(front, GetForegroundWindow());
    EXPECT_LT(0, find_line(lines_of(log), "another launcher is running"));
    close_menu(menu_launcher, menu);

    // An unattended install holds the instance as the menu does.
    SetEnvironmentVariableW(kHoldVar, L"LockmereUnattendedHold");
    HANDLE hold = CreateEventW(NULL, TRUE, FALSE, L"LockmereUnattendedHold");
    Launcher first;
    ASSERT_TRUE(first.start(g_launcher, NULL, L"/install=main /quiet"));
    ASSERT_TRUE(wait_while_busy(0, "the installer's record", [&] { return read_records(record).size() >= 1; }));
    EXPECT_EQ(1618u, run(L"/install=service /quiet").code);
    SetEvent(hold);
    EXPECT_EQ(0u, first.wait_exit(60000));
    CloseHandle(hold);
    EXPECT_EQ(1u, read_records(record).size());
}

struct HiddenMenu {
    DWORD pid;
    HWND found;
};

static BOOL CALLBACK find_hidden_menu(HWND window, LPARAM param)
{
    HiddenMenu *h = reinterpret_cast<HiddenMenu *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t cls[16] = {0};
    GetClassNameW(window, cls, 16);
    if (pid != h->pid || lstrcmpW(cls, L"#32770") != 0) return TRUE;
    h->found = window;
    return FALSE;
}

// The hidden menu is there for the end of the session; a command that another
// program sends it while the installer runs neither ends the launcher nor starts
// another install.
TEST_F(Unattended, CommandsSentToTheHiddenMenuDoNothing)
{
    SetEnvironmentVariableW(kHoldVar, L"LockmereUnattendedMenuHold");
    HANDLE hold = CreateEventW(NULL, TRUE, FALSE, L"LockmereUnattendedMenuHold");
    Launcher l;
    ASSERT_TRUE(l.start(g_launcher, NULL, L"/install=main /quiet"));
    ASSERT_TRUE(wait_while_busy(0, "the installer's record", [&] { return read_records(record).size() >= 1; }));
    HiddenMenu hidden = {l.process.dwProcessId, NULL};
    EnumWindows(find_hidden_menu, reinterpret_cast<LPARAM>(&hidden));
    ASSERT_NE(nullptr, hidden.found) << "no hidden top-level window for the end of the session";
    EXPECT_FALSE(IsWindowVisible(hidden.found));
    DWORD_PTR answer = 0;
    // Sent: answered while the launcher waits for its installer.
    for (WPARAM command : {(WPARAM)IDC_INSTALL_SERVICE, (WPARAM)IDOK, (WPARAM)IDCANCEL})
        EXPECT_NE(0, SendMessageTimeoutW(hidden.found, WM_COMMAND, command, 0, SMTO_NORMAL, 20000, &answer));
    EXPECT_TRUE(IsWindow(hidden.found)) << "a sent command ended the hidden menu";
    // What would start a modal loop in the default handling, or end the menu, is
    // answered at once: the run still ends with its installer.
    const struct {
        const char *what;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
    } loops[] = {
        {"WM_SYSCOMMAND SC_KEYMENU", WM_SYSCOMMAND, SC_KEYMENU, 0},
        {"WM_SYSCOMMAND SC_MOUSEMENU", WM_SYSCOMMAND, SC_MOUSEMENU, 0},
        {"WM_NCLBUTTONDOWN HTCLOSE", WM_NCLBUTTONDOWN, HTCLOSE, 0},
        {"WM_NCLBUTTONDOWN HTSYSMENU", WM_NCLBUTTONDOWN, HTSYSMENU, 0},
        {"WM_CONTEXTMENU", WM_CONTEXTMENU, 0, MAKELPARAM(10, 10)},
        {"WM_DESTROY", WM_DESTROY, 0, 0},
    };
    for (const auto &m : loops)
        EXPECT_NE(0, SendMessageTimeoutW(hidden.found, m.message, m.wparam, m.lparam, SMTO_NORMAL, 5000, &answer))
            << m.what << " was not answered within 5 s";
    EXPECT_TRUE(IsWindow(hidden.found)) << "a sent message ended the hidden menu";
    SetEvent(hold);
    EXPECT_EQ(0u, l.wait_exit(60000));
    CloseHandle(hold);
    EXPECT_EQ(1u, read_records(record).size()) << "a sent command started another install";
    EXPECT_EQ("", left_in_temp(temp));
}

TEST_F(Unattended, MutexMadeFirstOutsideThePrivateNamespaceDoesNotStopIt)
{
    HANDLE squatter = CreateMutexW(NULL, TRUE, kMutexName);
    ASSERT_NE(nullptr, squatter);
    const Seen seen = run(L"/install=main /quiet");
    CloseHandle(squatter);
    if (broken_on_wine(!has_private_namespaces() && seen.code == 1618,
                       "from Vista on the launcher's mutex lives in a private namespace whose boundary is the "
                       "Administrators group, out of reach of a mutex of the same name; Wine 8 has no "
                       "CreatePrivateNamespaceW, so the launcher keeps the local mutex there"))
        return;
    EXPECT_EQ(0u, seen.code);
    EXPECT_EQ(1u, read_records(record).size());
}

// Started by a program whose token is not elevated (limited_parent.exe): nothing
// but /? is honoured.
struct CallerRow {
    const char *name;
    const wchar_t *args;
    DWORD code;
    Box box;
};

class NotElevatedCaller : public Unattended, public ::testing::WithParamInterface<CallerRow> {};

TEST_P(NotElevatedCaller, Gets740AndNothingIsDone)
{
    Launcher l;
    ASSERT_TRUE(l.start_through(beside_test_program(L"limited_parent.exe"), g_launcher, with_paths(GetParam().args)));
    const Seen seen = watch_to_exit(l);
    EXPECT_EQ(GetParam().code, seen.code);
    if (GetParam().box == NO_BOX) {
        EXPECT_EQ(0u, seen.boxes.size());
    } else {
        ASSERT_EQ(1u, seen.boxes.size());
        EXPECT_EQ(launcher_text(GetParam().box == USAGE_BOX ? IDS_USAGE : IDS_ELEVATION_REQUIRED),
                  without_cr(seen.boxes[0]));
    }
    expect_nothing_done();
}

const CallerRow kCallerRows[] = {
    {"InstallQuiet", L"/install=main /quiet \"/log={log}\" -- /D=C:\\users\\x", 740, NO_BOX},
    {"InstallShowsWhereToStartIt", L"/install=service \"/log={log}\"", 740, ELEVATION_BOX},
    {"Extract", L"\"/extract={dir}\" /quiet", 740, NO_BOX},
    {"LogWithTheMenu", L"\"/log={log}\"", 740, ELEVATION_BOX},
    {"UsageIsHonoured", L"/?", 0, USAGE_BOX},
};
INSTANTIATE_TEST_SUITE_P(Rows, NotElevatedCaller, ::testing::ValuesIn(kCallerRows),
                         [](const ::testing::TestParamInfo<CallerRow> &i) { return std::string(i.param.name); });

// 2000 and XP have no consent prompt: whoever starts the launcher there already
// has its rights, and the switches are honoured. From Vista on, not from an
// unelevated parent. (Wine's version setting changes what GetVersionExW reports.)
TEST_F(Unattended, CallerCheckedOnlyWhereThereIsAConsentPrompt)
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExW(&version));
    const bool prompt = version.dwMajorVersion >= 6;
    Launcher l;
    ASSERT_TRUE(l.start_through(beside_test_program(L"limited_parent.exe"), g_launcher, L"/install=main /quiet -- /S"));
    const Seen seen = watch_to_exit(l);
    EXPECT_EQ(prompt ? 740u : 0u, seen.code) << "Windows " << version.dwMajorVersion << "." << version.dwMinorVersion;
    EXPECT_EQ(prompt ? 0u : 1u, read_records(record).size());
    EXPECT_EQ(0u, seen.boxes.size());
    printf("  platform note: Wine cannot stage a parent that runs as SYSTEM, nor a parent that has ended and left "
           "its process ID to a newer process (counted as not elevated on Windows); every Wine process is elevated "
           "unless it is started with its linked token, as limited_parent.exe does\n");
}

TEST_F(Unattended, NsisInstallerInstallsSilently)
{
    const std::wstring target = fresh_dir(L"unattended-nsis") + L"\\Lockmere Test";
    // NSIS reads /D= last and unquoted, spaces and all.
    const Seen seen = run(L"/install=main /quiet -- /S /D=" + target, launcher_build(L"nsis"));
    EXPECT_EQ(0u, seen.code);
    Bytes installed;
    ASSERT_TRUE(read_file(target + L"\\nsis-payload.txt", &installed)) << "the NSIS installer's file is not there";
    EXPECT_EQ("installed by NSIS\n", std::string(installed.begin(), installed.end()));
    EXPECT_EQ(0u, seen.boxes.size());
}

}  // namespace
