// The payload installation on real files and real child processes under Wine:
// decode_file in place and not, and install_payload with the MODULE resources
// that this test program carries (see payload_test.rc.in).
#include <gtest/gtest.h>

#include "files.h"
#include "payload.h"

namespace {

const wchar_t kModule[] = L"MODULE";
const char kNoSmallDisk[] = "no small disk mounted (the tests mount a tmpfs when they run as root)";

Bytes installer_program() { return own_resource(L"INSTALLER", MAKEINTRESOURCEW(10)); }

size_t count_prefixed(const std::wstring &dir, const wchar_t *prefix)
{
    size_t n = 0;
    for (const std::wstring &name : list_dir(dir))
        if (name.compare(0, wcslen(prefix), prefix) == 0) n++;
    return n;
}

std::string names(const std::vector<std::wstring> &list)
{
    std::string s;
    for (const std::wstring &n : list) s += utf8(n) + " ";
    return s;
}

class DecodeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = fresh_dir(L"decode");
        temp = fresh_dir(L"decode-temp");
        set_temp_dir(temp);
        packed = own_resource(L"DIVIRERUZIR", kModule);
        program = installer_program();
        ASSERT_FALSE(packed.empty());
        ASSERT_FALSE(program.empty());
    }
    std::wstring work, temp;
    Bytes packed, program;
};

TEST_F(DecodeFile, InPlaceSamePathAndCaseDifferingPaths)
{
    struct Case { const wchar_t *file, *output; };
    const Case cases[] = {{L"setup.exe", L"setup.exe"}, {L"Setup.Exe", L"sETUP.eXE"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(utf8(c.file));
        const std::wstring in = work + L"\\" + c.file;
        ASSERT_TRUE(write_file(in, packed));
        EXPECT_NE(0, decode_file(in.c_str(), (work + L"\\" + c.output).c_str()));
        Bytes now;
        ASSERT_TRUE(read_file(in, &now));
        EXPECT_TRUE(now == program) << now.size() << " bytes after the decode";
        EXPECT_EQ(1u, list_dir(work).size()) << "scratch file left: " << names(list_dir(work));
        EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
        DeleteFileW(in.c_str());
    }
}

TEST_F(DecodeFile, ToAnotherFile)
{
    const std::wstring in = work + L"\\payload.lzma", out = work + L"\\program.exe";
    ASSERT_TRUE(write_file(in, packed));
    EXPECT_EQ(1, decode_file(in.c_str(), out.c_str()));
    Bytes got, source;
    ASSERT_TRUE(read_file(out, &got));
    ASSERT_TRUE(read_file(in, &source));
    EXPECT_TRUE(got == program);
    EXPECT_TRUE(source == packed);
    EXPECT_TRUE(list_dir(temp).empty()) << "no scratch file when the paths differ";
}

TEST_F(DecodeFile, FailedInPlaceDecodeLeavesInputAndNoScratch)
{
    const Bytes bad[] = {own_resource(L"TRUNCATED", kModule), Bytes(packed.begin(), packed.begin() + 12)};
    for (const Bytes &input : bad) {
        SCOPED_TRACE(std::to_string(input.size()) + " bytes in");
        ASSERT_FALSE(input.empty());
        const std::wstring in = work + L"\\setup.exe";
        ASSERT_TRUE(write_file(in, input));
        EXPECT_EQ(0, decode_file(in.c_str(), in.c_str()));
        Bytes now;
        ASSERT_TRUE(read_file(in, &now));
        EXPECT_TRUE(now == input) << "input changed";
        EXPECT_EQ(1u, list_dir(work).size()) << "scratch file left: " << names(list_dir(work));
        EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
    }
}

TEST_F(DecodeFile, TargetThatCannotBeOpened)
{
    const std::wstring in = work + L"\\payload.lzma";
    ASSERT_TRUE(write_file(in, packed));
    const std::wstring out = work + L"\\no such folder\\program.exe";
    EXPECT_EQ(0, decode_file(in.c_str(), out.c_str()));
    Bytes now;
    ASSERT_TRUE(read_file(in, &now));
    EXPECT_TRUE(now == packed);
    EXPECT_FALSE(exists(out));
}

TEST_F(DecodeFile, ShortAndLongFormOfOneFileCountAsDifferent)
{
    const std::wstring in = work + L"\\a rather long payload name.lzma";
    ASSERT_TRUE(write_file(in, packed));
    wchar_t shortened[MAX_PATH];
    DWORD n = GetShortPathNameW(in.c_str(), shortened, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    ASSERT_NE(0, _wcsicmp(in.c_str(), shortened)) << "no short form on this file system";
    // The input is open without write sharing, so the target open fails; nothing is deleted.
    EXPECT_EQ(0, decode_file(in.c_str(), shortened));
    Bytes now;
    ASSERT_TRUE(read_file(in, &now));
    EXPECT_TRUE(now == packed);
}

TEST_F(DecodeFile, DiskThatFillsDuringTheDecode)
{
    std::wstring disk;
    if (!fresh_dir_on(L"LOCKMERE_SMALL_DISK", L"fill", &disk)) GTEST_SKIP() << kNoSmallDisk;
    // The payload fits on the disk; the program it decodes to, beside it, does not.
    const Bytes big = own_resource(L"BIGTEXT", kModule);
    const std::wstring in = disk + L"\\setup.exe";
    ASSERT_TRUE(write_file(in, big));
    EXPECT_EQ(0, decode_file(in.c_str(), in.c_str()));
    Bytes now;
    ASSERT_TRUE(read_file(in, &now));
    EXPECT_TRUE(now == big);
    EXPECT_EQ(1u, list_dir(disk).size()) << "partial scratch file left: " << names(list_dir(disk));
    remove_tree(disk);
}

TEST_F(DecodeFile, ScratchFileLivesBesideTheInput)
{
    // An input that cannot be opened leaves the empty scratch file: it lies in the
    // input's own folder, never in the temporary directory.
    const std::wstring input = work + L"\\setup.exe";
    EXPECT_EQ(0, decode_file(input.c_str(), input.c_str()));
    const std::vector<std::wstring> left = list_dir(work);
    ASSERT_EQ(1u, left.size()) << names(left);
    EXPECT_EQ(0, _wcsnicmp(left[0].c_str(), L"UAS", 3)) << utf8(left[0]);
    EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
}

class InstallJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_installer_env(L"job", NULL, &temp, &record);
    }
    void TearDown() override { SetEnvironmentVariableW(L"LOCKMERE_TEST_RECORD", NULL); }

    // The folder that a run's setup.exe lay in, checked to be a fresh lcm folder of `temp`.
    std::wstring job_folder(const std::map<std::string, std::string> &run)
    {
        const std::wstring module = widen(run.at("module"));
        const size_t slash = module.rfind(L'\\');
        EXPECT_EQ(L"setup.exe", module.substr(slash + 1));
        const std::wstring folder = module.substr(0, slash);
        const size_t up = folder.rfind(L'\\');
        EXPECT_EQ(0, _wcsicmp(temp.c_str(), folder.substr(0, up).c_str())) << utf8(folder);
        const std::wstring name = folder.substr(up + 1);
        EXPECT_EQ(0, _wcsnicmp(name.c_str(), L"lcm", 3)) << utf8(name);
        EXPECT_EQ(0, _wcsicmp(name.substr(name.size() - 4).c_str(), L".tmp")) << utf8(name);
        return folder;
    }

    std::wstring temp, record;
};

TEST_F(InstallJob, RunsTheInstallerAndLeavesNothing)
{
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR"));
    auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    const std::wstring folder = job_folder(runs[0]);
    EXPECT_EQ("\"" + runs[0]["module"] + "\"", runs[0]["cmdline"]) << "the quoted path and nothing else";
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    EXPECT_EQ(utf8(cwd), runs[0]["cwd"]);
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
}

TEST_F(InstallJob, FailuresAndWhatTheyLeave)
{
    struct Case {
        const wchar_t *payload;
        int result;
        size_t lcm_folders;      // left in the temporary directory
        const char *setup_left;  // what the folder still holds
    };
    const Case cases[] = {
        {L"NO_SUCH_PAYLOAD", 0, 1, ""},
        {L"NOTAPROGRAM", 1, 0, ""},
        {L"TRUNCATED", 0, 1, "setup.exe "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(utf8(c.payload));
        temp = fresh_dir(L"job-temp");
        set_temp_dir(temp);
        EXPECT_EQ(c.result, install_payload(c.payload));
        const std::vector<std::wstring> left = list_dir(temp);
        EXPECT_EQ(c.lcm_folders, count_prefixed(temp, L"lcm")) << names(left);
        EXPECT_EQ(c.lcm_folders, left.size()) << "nothing but the job folder: " << names(left);
        if (c.lcm_folders == 1 && left.size() == 1) {
            EXPECT_EQ(c.setup_left, names(list_dir(temp + L"\\" + left[0])));
        }
        EXPECT_TRUE(read_records(record).empty()) << "no installer may have run";
    }
}

TEST_F(InstallJob, NoTemporaryNameToBeHad)
{
    // GetTempFileNameW cannot make a name in a folder that does not exist.
    const std::wstring missing = temp + L"\\no such folder";
    set_temp_dir(missing);
    EXPECT_EQ(0, install_payload(L"DIVIRERUZIR"));
    EXPECT_FALSE(exists(missing));
    EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
}

TEST_F(InstallJob, DiskFullWhileWritingSetup)
{
    std::wstring disk;
    if (!fresh_dir_on(L"LOCKMERE_SMALL_DISK", L"job", &disk)) GTEST_SKIP() << kNoSmallDisk;
    set_temp_dir(disk);
    ASSERT_GT(own_resource(L"BIGNOISE", kModule).size(), 1u << 20);
    // The write fails part way: setup.exe is deleted, the empty job folder stays.
    EXPECT_EQ(0, install_payload(L"BIGNOISE"));
    const std::vector<std::wstring> left = list_dir(disk);
    ASSERT_EQ(1u, left.size()) << names(left);
    EXPECT_EQ(0, _wcsnicmp(left[0].c_str(), L"lcm", 3));
    EXPECT_TRUE(list_dir(disk + L"\\" + left[0]).empty()) << names(list_dir(disk + L"\\" + left[0]));
    remove_tree(disk);
}

TEST_F(InstallJob, TemporaryDirectoryWithSpacesAndJapanese)
{
    temp = fresh_dir(L"temp with spaces セットアップ");
    set_temp_dir(temp);
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR"));
    auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    job_folder(runs[0]);
    EXPECT_TRUE(list_dir(temp).empty());
}

TEST_F(InstallJob, TemporaryDirectoryTooLongForThePaths)
{
    // GetTempFileNameW still takes a directory this long, but the quoted setup.exe
    // path would not fit in MAX_PATH: the job must end before writing anything.
    std::wstring dir = fresh_dir(L"long");
    while (dir.size() < 240) dir += L"\\" + std::wstring(std::min<size_t>(60, 240 - dir.size()), L'd');
    for (size_t at = fresh_dir(L"long").size() + 1; at <= dir.size(); at++)
        if (at == dir.size() || dir[at] == L'\\') CreateDirectoryW(dir.substr(0, at).c_str(), NULL);
    ASSERT_TRUE(is_dir(dir)) << dir.size();
    set_temp_dir(dir);
    EXPECT_EQ(0, install_payload(L"DIVIRERUZIR"));
    EXPECT_TRUE(list_dir(dir).empty()) << names(list_dir(dir));
    EXPECT_TRUE(read_records(record).empty());
}

TEST_F(InstallJob, TwoJobsInARowGetTheirOwnFolders)
{
    // A folder left by an earlier failure is still there: the next job takes another name.
    EXPECT_EQ(0, install_payload(L"TRUNCATED"));
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR"));
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR"));
    auto runs = read_records(record);
    ASSERT_EQ(2u, runs.size());
    EXPECT_NE(runs[0]["module"], runs[1]["module"]);
    EXPECT_EQ(1u, list_dir(temp).size()) << "only the failed job's folder stays";
}

struct Holder {
    std::wstring record;
    HANDLE release;  // the installer waits for it
    HANDLE opened;   // set once setup.exe is held open
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD hold_ms;
};

DWORD WINAPI hold_setup_open(void *param)
{
    Holder *h = static_cast<Holder *>(param);
    std::vector<std::map<std::string, std::string>> runs;
    for (int i = 0; i < 400 && (runs = read_records(h->record)).empty(); i++) Sleep(50);
    if (!runs.empty()) {
        // Opened without delete sharing, as a virus scanner might hold it.
        h->file = CreateFileW(widen(runs[0]["module"]).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    }
    SetEvent(h->opened);
    SetEvent(h->release);
    Sleep(h->hold_ms);
    if (h->file != INVALID_HANDLE_VALUE) CloseHandle(h->file);
    return 0;
}

TEST_F(InstallJob, SetupHeldOpenAfterTheInstallerExits)
{
    Holder h;
    h.record = record;
    h.release = CreateEventW(NULL, TRUE, FALSE, L"LockmereTestRelease");
    h.opened = CreateEventW(NULL, TRUE, FALSE, NULL);
    h.hold_ms = 6000;
    SetEnvironmentVariableW(L"LOCKMERE_TEST_HOLD", L"LockmereTestRelease");
    HANDLE thread = CreateThread(NULL, 0, hold_setup_open, &h, 0, NULL);

    const DWORD start = GetTickCount();
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR"));
    const DWORD took = GetTickCount() - start;
    WaitForSingleObject(h.opened, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, h.file) << "could not hold setup.exe open";

    // 30 tries, each followed by 100 ms of sleep.
    EXPECT_GE(took, 3000u);
    EXPECT_LT(took, 15000u);
    auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    const std::wstring folder = job_folder(runs[0]);
    EXPECT_TRUE(exists(folder + L"\\setup.exe"));

    WaitForSingleObject(thread, 20000);
    CloseHandle(thread);
    CloseHandle(h.release);
    CloseHandle(h.opened);
    SetEnvironmentVariableW(L"LOCKMERE_TEST_HOLD", NULL);
}

}  // namespace
