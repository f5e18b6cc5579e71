// The payload installation on real files and real child processes under Wine:
// decode_file in place and not, and install_payload with the MODULE resources
// that this test program carries (see payload_test.rc.in).
#include <gtest/gtest.h>

#include <algorithm>

#include <string.h>

#include "driver.h"
#include "files.h"
#include "iat_hook.h"
#include "limited_user.h"
#include "payload.h"
#include "test_env.h"

namespace {

const wchar_t kModule[] = L"MODULE";
const char kNoSmallDisk[] = "no small disk mounted (the tests mount a tmpfs when they run as root)";

Bytes installer_program() { return own_resource(L"INSTALLER", MAKEINTRESOURCEW(10)); }

// The size at which the SDK runs out of the decoder's first 64 KiB read of `packed`:
// a payload stated to end there can only be told to end with the next read.
UInt64 size_at_end_of_first_read(const Bytes &packed)
{
    Bytes out((size_t)lzma_alone_stated_size(packed.data()));
    SizeT out_len = out.size(), in_len = std::min<size_t>(packed.size() - LZMA_ALONE_HEADER_SIZE, LZMA_ALONE_IN_BUF_SIZE);
    ELzmaStatus status;
    LzmaDecode(out.data(), &out_len, packed.data() + LZMA_ALONE_HEADER_SIZE, &in_len, packed.data(),
               LZMA_ALONE_PROPS_SIZE, LZMA_FINISH_END, &status, &g_lzma_alloc);
    return out_len;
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

    // `bytes` written to `path` and held as the install job holds it.
    HANDLE held(const std::wstring &path, const Bytes &bytes)
    {
        EXPECT_TRUE(write_file(path, bytes));
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    }

    std::wstring work, temp;
    Bytes packed, program;
};

TEST_F(DecodeFile, InPlaceLeavesTheProgramHeldReadOnly)
{
    const std::wstring path = work + L"\\setup.exe";
    HANDLE file = held(path, packed);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(0u, decode_file(&file, path.c_str(), NULL));
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    Bytes now;
    ASSERT_TRUE(read_file(path, &now));
    EXPECT_TRUE(now == program) << now.size() << " bytes after the decode";
    EXPECT_EQ("setup.exe ", names(list_dir(work))) << "scratch file left";
    EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));

    // Readable, as the installer reads itself; nobody may write, rename or delete it.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NULL, OPEN_EXISTING, 0, NULL);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_FALSE(MoveFileW(path.c_str(), (work + L"\\moved.exe").c_str()));
    DWORD put = 0;
    EXPECT_FALSE(WriteFile(file, "x", 1, &put, NULL)) << "the handle itself still writes";
    CloseHandle(file);
}

// A dictionary size field of 2^32 - 1, which the SDK would round past what 32 bits
// hold, with the true size stated: the dictionary is the stated size, which a
// 32-bit process has, and the payload decodes.
TEST_F(DecodeFile, LargestDictionaryFieldWithTheTrueSizeStatedDecodes)
{
    Bytes input = packed;
    lzma_alone_set_dictionary_size(input.data(), 0xFFFFFFFFu);
    ASSERT_EQ(program.size(), lzma_alone_stated_size(input.data()));
    const std::wstring path = work + L"\\setup.exe";
    HANDLE file = held(path, input);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(0u, decode_file(&file, path.c_str(), NULL));
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    Bytes now;
    ASSERT_TRUE(read_file(path, &now));
    EXPECT_TRUE(now == program) << now.size() << " bytes after the decode";
    EXPECT_EQ("setup.exe ", names(list_dir(work))) << "scratch file left";
}

// A payload that cannot be decoded, made from the good one.
struct BadInput {
    const char *name;
    Bytes (*make)(const Bytes &packed);
    DWORD error;
};

void PrintTo(const BadInput &b, std::ostream *out) { *out << b.name; }

Bytes truncated_stream(const Bytes &) { return own_resource(L"TRUNCATED", kModule); }
Bytes cut_header(const Bytes &packed) { return Bytes(packed.begin(), packed.begin() + 12); }
Bytes unsupported_properties(const Bytes &packed)
{
    Bytes bad = packed;
    bad[0] = 0xFF;
    return bad;
}

class DecodeFailure : public DecodeFile, public ::testing::WithParamInterface<BadInput> {};

TEST_P(DecodeFailure, LeavesTheInputAndNoScratch)
{
    const BadInput &c = GetParam();
    const Bytes input = c.make(packed);
    ASSERT_FALSE(input.empty());
    const std::wstring path = work + L"\\setup.exe";
    HANDLE file = held(path, input);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(c.error, decode_file(&file, path.c_str(), NULL));
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    Bytes now;
    ASSERT_TRUE(read_file(path, &now));
    EXPECT_TRUE(now == input) << "input changed";
    EXPECT_EQ("setup.exe ", names(list_dir(work))) << "scratch file left";
    EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
}

Bytes stated_short_of_the_stream_ending_with_the_first_read(const Bytes &)
{
    Bytes bad = own_resource(L"BIGNOISE", kModule);
    const UInt64 at_first_read = size_at_end_of_first_read(bad);
    EXPECT_GT(at_first_read, 60000u);
    lzma_alone_set_stated_size(bad.data(), at_first_read);
    return bad;
}

// The SDK rounds a dictionary size near 4 GiB past what 32 bits hold; it keeps the
// size itself then, which no 32-bit process can allocate. A stated size past 32
// bits must not be cut to them either (here: to the program's own size).
Bytes largest_dictionary(const Bytes &packed)
{
    Bytes bad = packed;
    lzma_alone_set_dictionary_size(bad.data(), 0xFFFFFFFFu);
    lzma_alone_set_stated_size(bad.data(), (1ull << 32) + installer_program().size());
    return bad;
}

Bytes largest_dictionary_no_size(const Bytes &packed)
{
    Bytes bad = packed;
    lzma_alone_set_dictionary_size(bad.data(), 0xFFFFFFFFu);
    lzma_alone_set_stated_size(bad.data(), kLzmaAloneSizeNotStated);
    return bad;
}

const BadInput kBadInputs[] = {
    {"TruncatedStream", truncated_stream, ERROR_FILE_CORRUPT},
    {"HeaderCutAt12Bytes", cut_header, ERROR_FILE_CORRUPT},
    {"UnsupportedProperties", unsupported_properties, ERROR_FILE_CORRUPT},
    {"StatedShortOfTheStreamEndingWithTheFirstRead", stated_short_of_the_stream_ending_with_the_first_read,
     ERROR_FILE_CORRUPT},
    {"LargestDictionaryWith4GiBAndMoreStated", largest_dictionary, ERROR_NOT_ENOUGH_MEMORY},
    {"LargestDictionaryNoSizeStated", largest_dictionary_no_size, ERROR_NOT_ENOUGH_MEMORY},
};
INSTANTIATE_TEST_SUITE_P(, DecodeFailure, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

TEST_F(DecodeFile, DiskThatFillsDuringTheDecode)
{
    std::wstring disk;
    if (!fresh_dir_on(kSmallDiskVar, L"fill", &disk)) GTEST_SKIP() << kNoSmallDisk;
    // The payload fits on the disk; the program it decodes to, beside it, does not.
    const Bytes big = own_resource(L"BIGTEXT", kModule);
    const std::wstring path = disk + L"\\setup.exe";
    HANDLE file = held(path, big);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ((DWORD)ERROR_DISK_FULL, decode_file(&file, path.c_str(), NULL));
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    Bytes now;
    ASSERT_TRUE(read_file(path, &now));
    EXPECT_TRUE(now == big);
    EXPECT_EQ("setup.exe ", names(list_dir(disk))) << "partial scratch file left";
    remove_tree(disk);
}

TEST_F(DecodeFile, NoScratchNameToBeHad)
{
    // GetTempFileNameW cannot make a name beside a file in a folder that is gone.
    const std::wstring path = work + L"\\setup.exe";
    HANDLE file = held(path, packed);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_NE(0u, decode_file(&file, (work + L"\\gone\\setup.exe").c_str(), NULL));
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    EXPECT_EQ("setup.exe ", names(list_dir(work)));
}

class InstallJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_installer_env(L"job", NULL, &temp, &record);
    }
    void TearDown() override { SetEnvironmentVariableW(kRecordVar, NULL); }

    // The folder that a run's setup.exe lay in, checked to be a fresh job folder of `temp`.
    std::wstring job_folder(const std::map<std::string, std::string> &run) { return job_folder_of(run, temp); }

    std::wstring temp, record;
};

TEST_F(InstallJob, RunsTheInstallerFromItsFolderAndLeavesNothing)
{
    // The caller's working directory, as when the installer is run by itself.
    const std::wstring cwd = fresh_dir(L"job-cwd");
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(cwd.c_str());
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    SetCurrentDirectoryW(before);
    auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    const std::wstring folder = job_folder(runs[0]);
    EXPECT_EQ("\"" + runs[0]["module"] + "\"", runs[0]["cmdline"]) << "the quoted path and nothing else";
    EXPECT_EQ(0, _wcsicmp(cwd.c_str(), widen(runs[0]["cwd"]).c_str()))
        << "working directory " << runs[0]["cwd"] << ", not the caller's";
    EXPECT_EQ("ok", runs[0]["read_self"]) << "the installer could not read its own file";
    EXPECT_EQ("ok", runs[0]["write_folder"]) << "the installer could not write into its folder";
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
}

struct Observed {
    std::vector<UInt64> done;
    UInt64 total = 0;
    int starting = 0;
    size_t records_when_starting = 0;
    std::wstring record;
    static void decoded(void *context, UInt64 done, UInt64 total)
    {
        Observed *o = static_cast<Observed *>(context);
        o->done.push_back(done);
        o->total = total;
    }
    static void start(void *context)
    {
        Observed *o = static_cast<Observed *>(context);
        o->starting++;
        o->records_when_starting = read_records(o->record).size();
    }
};

// The observer's count of starts at the moment the job calls CreateProcessW.
typedef BOOL(WINAPI *CreateProcessWFn)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                       LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
CreateProcessWFn g_real_create_process;
const Observed *g_observed;
int g_starts_at_create = -1;

BOOL WINAPI create_process_noting_starts(LPCWSTR app, LPWSTR cmd, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta,
                                         BOOL inherit, DWORD flags, LPVOID env, LPCWSTR cwd, LPSTARTUPINFOW si,
                                         LPPROCESS_INFORMATION pi)
{
    g_starts_at_create = g_observed->starting;
    return g_real_create_process(app, cmd, pa, ta, inherit, flags, env, cwd, si, pi);
}

struct ObservedRun {
    const char *name;
    const wchar_t *payload;
    int result;
    bool starts;  // the installer is started
};

void PrintTo(const ObservedRun &r, std::ostream *out) { *out << r.name; }

// The job with its CreateProcessW seen through the import table, restored after each run.
class ObservedJob : public InstallJob, public ::testing::WithParamInterface<ObservedRun> {
protected:
    void SetUp() override
    {
        InstallJob::SetUp();
        g_starts_at_create = -1;
        g_real_create_process =
            (CreateProcessWFn)hook_import("kernel32.dll", "CreateProcessW", (void *)create_process_noting_starts);
        ASSERT_NE(nullptr, g_real_create_process);
    }
    void TearDown() override
    {
        if (g_real_create_process) hook_import("kernel32.dll", "CreateProcessW", (void *)g_real_create_process);
        g_real_create_process = NULL;
        InstallJob::TearDown();
    }
};

TEST_P(ObservedJob, SeesTheDecodeAndTheStartOfTheInstaller)
{
    const ObservedRun &c = GetParam();
    Observed o;
    o.record = record;
    const InstallObserver observer = {Observed::decoded, Observed::start, &o};
    g_observed = &o;
    EXPECT_EQ(c.result, install_payload(c.payload, &observer, NULL));
    // Told before the process is made, so the progress window is gone before it starts.
    EXPECT_EQ(c.starts ? 1 : -1, g_starts_at_create) << "starts told when CreateProcessW was called";
    ASSERT_FALSE(o.done.empty());
    EXPECT_TRUE(std::is_sorted(o.done.begin(), o.done.end()));
    if (c.starts) {
        EXPECT_EQ(installer_program().size(), o.total) << "the size the header states";
        EXPECT_EQ(o.total, o.done.back());
    }
    EXPECT_EQ(c.starts ? 1 : 0, o.starting);
    EXPECT_EQ(0u, o.records_when_starting) << "told only before the installer runs";
}

const ObservedRun kObservedRuns[] = {
    {"Installs", L"DIVIRERUZIR", 1, true},
    {"PayloadEndsEarly", L"TRUNCATED", 0, false},
};
INSTANTIATE_TEST_SUITE_P(, ObservedJob, ::testing::ValuesIn(kObservedRuns),
                         [](const ::testing::TestParamInfo<ObservedRun> &info) { return std::string(info.param.name); });

struct JobFailure {
    const char *name;
    const wchar_t *payload;
    DWORD error;
};

void PrintTo(const JobFailure &f, std::ostream *out) { *out << f.name; }

class FailingJob : public InstallJob, public ::testing::WithParamInterface<JobFailure> {};

TEST_P(FailingJob, ReturnsZeroWithItsErrorAndLeavesNothing)
{
    const JobFailure &c = GetParam();
    InstallFailure failure;
    EXPECT_EQ(0, install_payload(c.payload, NULL, &failure));
    EXPECT_EQ(c.error, failure.error);
    EXPECT_EQ("", utf8(failure.folder)) << "the temporary directory named for a fault of the payload";
    EXPECT_TRUE(list_dir(temp).empty()) << "left: " << names(list_dir(temp));
    EXPECT_TRUE(read_records(record).empty()) << "no installer may have run";
}

const JobFailure kJobFailures[] = {
    {"NoSuchPayload", L"NO_SUCH_PAYLOAD", ERROR_RESOURCE_NAME_NOT_FOUND},
    {"NotAProgram", L"NOTAPROGRAM", ERROR_BAD_EXE_FORMAT},  // decodes, but CreateProcessW cannot start it
    {"StreamEndsEarly", L"TRUNCATED", ERROR_FILE_CORRUPT},
};
INSTANTIATE_TEST_SUITE_P(, FailingJob, ::testing::ValuesIn(kJobFailures),
                         [](const ::testing::TestParamInfo<JobFailure> &info) { return std::string(info.param.name); });

TEST_F(InstallJob, NoTemporaryNameToBeHad)
{
    // GetTempFileNameW cannot make a name in a folder that does not exist.
    const std::wstring missing = temp + L"\\no such folder";
    set_temp_dir(missing);
    InstallFailure failure;
    EXPECT_EQ(0, install_payload(L"DIVIRERUZIR", NULL, &failure));
    EXPECT_NE(0u, failure.error);
    EXPECT_EQ(utf8(missing + L"\\"), utf8(failure.folder)) << "the directory it concerns";
    EXPECT_FALSE(exists(missing));
    EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
}

TEST_F(InstallJob, DiskFullWhileWritingSetup)
{
    std::wstring disk;
    if (!fresh_dir_on(kSmallDiskVar, L"job", &disk)) GTEST_SKIP() << kNoSmallDisk;
    set_temp_dir(disk);
    ASSERT_GT(own_resource(L"BIGNOISE", kModule).size(), 1u << 20);
    InstallFailure failure;
    EXPECT_EQ(0, install_payload(L"BIGNOISE", NULL, &failure));
    EXPECT_EQ((DWORD)ERROR_DISK_FULL, failure.error);
    EXPECT_EQ(utf8(disk + L"\\"), utf8(failure.folder)) << "the directory it concerns";
    EXPECT_TRUE(list_dir(disk).empty()) << names(list_dir(disk));
    remove_tree(disk);
}

TEST_F(InstallJob, TemporaryDirectoryWithSpacesAndJapanese)
{
    temp = fresh_dir(L"temp with spaces セットアップ");
    set_temp_dir(temp);
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    job_folder(runs[0]);
    EXPECT_TRUE(list_dir(temp).empty());
}

struct DevicePrefix {
    const char *name;
    const wchar_t *prefix;
};

void PrintTo(const DevicePrefix &d, std::ostream *out) { *out << d.name; }

class DeviceTempPath : public InstallJob, public ::testing::WithParamInterface<DevicePrefix> {};

TEST_P(DeviceTempPath, Installs)
{
    set_temp_dir(GetParam().prefix + temp);
    InstallFailure failure;
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, &failure)) << "error " << failure.error;
    EXPECT_EQ(1u, read_records(record).size());
    EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
}

const DevicePrefix kDevicePrefixes[] = {{"Win32FileNamespace", L"\\\\?\\"}, {"Win32DeviceNamespace", L"\\\\.\\"}};
INSTANTIATE_TEST_SUITE_P(, DeviceTempPath, ::testing::ValuesIn(kDevicePrefixes),
                         [](const ::testing::TestParamInfo<DevicePrefix> &info) { return std::string(info.param.name); });

// GetTempPathW's answer, with its closing backslash: the longest that still
// leaves room for the job folder's name and GetTempFileNameW's 14 characters of
// the decoder's scratch name inside it (231 characters with "lcm", eight digits
// and ".tmp") installs; one more is refused before anything is written.
const size_t kJobNameLength = wcslen(kJobFolderPrefix) + JOB_FOLDER_DIGITS + wcslen(kJobFolderSuffix);
const size_t kLongestTemp = MAX_PATH - 14 - kJobNameLength;

struct TempLength {
    const char *name;
    size_t temp_path_length;
    int result;
};

void PrintTo(const TempLength &t, std::ostream *out) { *out << t.temp_path_length << " characters"; }

class TempPathLength : public InstallJob, public ::testing::WithParamInterface<TempLength> {};

TEST_P(TempPathLength, AtTheLimit)
{
    const TempLength &c = GetParam();
    const std::wstring dir = deep_dir(fresh_dir(L"long"), c.temp_path_length - 1);
    ASSERT_TRUE(is_dir(dir)) << dir.size();
    set_temp_dir(dir);
    wchar_t reported[MAX_PATH];
    ASSERT_EQ(c.temp_path_length, GetTempPathW(MAX_PATH, reported));
    InstallFailure failure;
    EXPECT_EQ(c.result, install_payload(L"DIVIRERUZIR", NULL, &failure));
    EXPECT_EQ(c.result ? 0u : (DWORD)ERROR_FILENAME_EXCED_RANGE, failure.error);
    EXPECT_EQ(c.result ? "" : utf8(reported), utf8(failure.folder)) << "the directory it concerns";
    EXPECT_EQ(size_t(c.result), read_records(record).size());
    EXPECT_TRUE(list_dir(dir).empty()) << names(list_dir(dir));
}

const TempLength kTempLengths[] = {{"LongestInstalls", kLongestTemp, 1}, {"OneMoreIsRefused", kLongestTemp + 1, 0}};
INSTANTIATE_TEST_SUITE_P(, TempPathLength, ::testing::ValuesIn(kTempLengths),
                         [](const ::testing::TestParamInfo<TempLength> &info) { return std::string(info.param.name); });

// A temporary path longer than the job's buffer, as Wine answers it (0, the buffer
// untouched) and as the system may (the length it needs, the buffer holding part
// of the path): the job ends before it writes anything, and names no folder, not a
// part of one.
typedef DWORD(WINAPI *GetTempPathWFn)(DWORD, LPWSTR);
GetTempPathWFn g_real_temp_path;

DWORD WINAPI temp_path_written_in_part(DWORD size, LPWSTR buffer)
{
    const DWORD n = g_real_temp_path(size, buffer);
    for (DWORD i = 0; size && i + 1 < size; i++) buffer[i] = L"C:\\part\\"[i % 8];
    if (size) buffer[size - 1] = 0;
    return n > size ? n : size + 40;
}

TEST_F(InstallJob, TemporaryPathLongerThanTheBufferNamesNoFolder)
{
    for (const bool in_part : {false, true}) {
        SCOPED_TRACE(in_part ? "the buffer written in part" : "Wine's answer");
        set_temp_dir(L"C:\\" + std::wstring(300, L'a'));
        if (in_part) {
            g_real_temp_path = (GetTempPathWFn)hook_import("kernel32.dll", "GetTempPathW", (void *)temp_path_written_in_part);
            ASSERT_NE(nullptr, g_real_temp_path);
        }
        InstallFailure failure;
        EXPECT_EQ(0, install_payload(L"DIVIRERUZIR", NULL, &failure));
        if (in_part) hook_import("kernel32.dll", "GetTempPathW", (void *)g_real_temp_path);
        set_temp_dir(temp);
        EXPECT_EQ((DWORD)ERROR_FILENAME_EXCED_RANGE, failure.error);
        EXPECT_EQ("", utf8(failure.folder)) << "a folder named for a path that did not fit";
        EXPECT_TRUE(read_records(record).empty()) << "the installer ran";
        EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
    }
}

TEST_F(InstallJob, TwoJobsInARowGetTheirOwnFolders)
{
    EXPECT_EQ(0, install_payload(L"TRUNCATED", NULL, NULL));
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    auto runs = read_records(record);
    ASSERT_EQ(2u, runs.size());
    ASSERT_TRUE(runs[0].count("module") && runs[1].count("module"));
    EXPECT_NE(runs[0].at("module"), runs[1].at("module"));
    EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
}

// A hidden top-level window of this thread, as the launcher's menu is during an install.
struct HiddenWindow {
    HWND window = CreateWindowExW(0, L"STATIC", L"hidden", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ~HiddenWindow() { DestroyWindow(window); }
};

struct Watchdog {
    std::wstring record;
    HANDLE done;
    bool rescued = false;
};

// Ends an installer whose broadcast has not come back within 15 s, so that a
// launcher that does not answer fails the test instead of hanging it.
DWORD WINAPI end_hung_installer(void *param)
{
    Watchdog *w = static_cast<Watchdog *>(param);
    std::vector<std::map<std::string, std::string>> runs;
    for (int i = 0; i < 300 && WaitForSingleObject(w->done, 50) == WAIT_TIMEOUT; i++)
        if ((runs = read_records(w->record)).size() >= 2) return 0;
    if (WaitForSingleObject(w->done, 0) == WAIT_OBJECT_0 || runs.empty()) return 0;
    HANDLE installer = OpenProcess(PROCESS_TERMINATE, FALSE, (DWORD)atol(runs[0]["pid"].c_str()));
    if (installer) {
        w->rescued = TerminateProcess(installer, 1) != 0;
        CloseHandle(installer);
    }
    return 0;
}

TEST_F(InstallJob, BroadcastFromTheInstallerIsAnsweredAtOnce)
{
    HiddenWindow hidden;
    ASSERT_NE(nullptr, hidden.window);
    SetEnvironmentVariableW(kBroadcastVar, L"1");
    Watchdog w;
    w.record = record;
    w.done = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE watchdog = CreateThread(NULL, 0, end_hung_installer, &w, 0, NULL);
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    SetEvent(w.done);
    WaitForSingleObject(watchdog, 30000);
    CloseHandle(watchdog);
    CloseHandle(w.done);
    SetEnvironmentVariableW(kBroadcastVar, NULL);

    EXPECT_FALSE(w.rescued) << "the broadcast never came back: the job did not answer it";
    auto runs = read_records(record);
    ASSERT_EQ(2u, runs.size());
    EXPECT_EQ("broadcast", runs[1]["name"]);
    EXPECT_LT(atol(runs[1]["broadcast_ms"].c_str()), 2000) << runs[1]["broadcast_ms"] << " ms";
    EXPECT_TRUE(list_dir(temp).empty());
}

// The job's waits for the installer, seen through the import table, and the CPU
// time of the waiting thread while input is posted to it.
typedef DWORD(WINAPI *MsgWaitFn)(DWORD, const HANDLE *, BOOL, DWORD, DWORD);
MsgWaitFn g_real_msg_wait;
std::vector<std::pair<DWORD, DWORD>> g_waits;  // timeout, wake mask

DWORD WINAPI recording_msg_wait(DWORD count, const HANDLE *handles, BOOL all, DWORD ms, DWORD mask)
{
    g_waits.push_back({ms, mask});
    return g_real_msg_wait(count, handles, all, ms, mask);
}

struct Poster {
    std::wstring record;
    HWND window;
    HANDLE release;
};

// Once the installer runs: a second of mouse moves posted to the waiting thread's
// window, then the installer is released.
DWORD WINAPI post_input_then_release(void *param)
{
    Poster *p = static_cast<Poster *>(param);
    for (int i = 0; i < 400 && read_records(p->record).empty(); i++) Sleep(50);
    for (int i = 0; i < 20; i++) {
        PostMessageW(p->window, WM_MOUSEMOVE, 0, MAKELPARAM(i, i));
        Sleep(50);
    }
    SetEvent(p->release);
    return 0;
}

ULONGLONG cpu_time_100ns(HANDLE thread)
{
    FILETIME created, ended, kernel, user;
    GetThreadTimes(thread, &created, &ended, &kernel, &user);
    return ((ULONGLONG)kernel.dwHighDateTime << 32 | kernel.dwLowDateTime) +
           ((ULONGLONG)user.dwHighDateTime << 32 | user.dwLowDateTime);
}

TEST_F(InstallJob, WaitsForTheInstallerWithoutLimitAndWithoutSpinning)
{
    HiddenWindow hidden;
    ASSERT_NE(nullptr, hidden.window);
    Poster p = {record, hidden.window, CreateEventW(NULL, TRUE, FALSE, L"LockmereTestWaitRelease")};
    SetEnvironmentVariableW(kHoldVar, L"LockmereTestWaitRelease");
    g_waits.clear();
    g_real_msg_wait = (MsgWaitFn)hook_import("user32.dll", "MsgWaitForMultipleObjects", (void *)recording_msg_wait);
    ASSERT_NE(nullptr, g_real_msg_wait);
    HANDLE self = OpenThread(THREAD_QUERY_INFORMATION, FALSE, GetCurrentThreadId());
    HANDLE thread = CreateThread(NULL, 0, post_input_then_release, &p, 0, NULL);
    const ULONGLONG cpu_before = cpu_time_100ns(self);
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    const ULONGLONG cpu = cpu_time_100ns(self) - cpu_before;
    hook_import("user32.dll", "MsgWaitForMultipleObjects", (void *)g_real_msg_wait);
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    CloseHandle(self);
    CloseHandle(p.release);
    SetEnvironmentVariableW(kHoldVar, NULL);
    MSG msg;
    while (PeekMessageW(&msg, hidden.window, 0, 0, PM_REMOVE)) {
    }

    ASSERT_FALSE(g_waits.empty()) << "the job did not wait through MsgWaitForMultipleObjects";
    for (const auto &w : g_waits) {
        EXPECT_EQ(INFINITE, w.first) << "a wait with a time limit";
        EXPECT_EQ((DWORD)QS_SENDMESSAGE, w.second) << "woken by more than sent messages";
    }
    EXPECT_LT(g_waits.size(), 5u) << "woken again and again";
    EXPECT_LT(cpu, 3000000u) << "100 ns units of CPU while the installer ran for a second";
    EXPECT_EQ(1u, read_records(record).size());
}

// What stays after the installer exits, because someone holds it or because the
// installer left files of its own beside setup.exe (which a second stage it
// started may still need), does not hold the job up: it is tried again later with
// growing pauses (the menu's timer calls retry_leftovers) and, after a minute or at
// the exit, marked for deletion at the next restart, but only inside the system's
// temporary folder. The installer's own files are never deleted by the launcher.
struct Holder {
    std::wstring record;
    const wchar_t *held;  // below the job folder; NULL: nothing
    HANDLE release;       // the installer waits for it
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring folder;
};

DWORD WINAPI hold_open(void *param)
{
    Holder *h = static_cast<Holder *>(param);
    std::vector<std::map<std::string, std::string>> runs;
    for (int i = 0; i < 400 && (runs = read_records(h->record)).empty(); i++) Sleep(50);
    if (!runs.empty()) {
        const std::wstring module = widen(runs[0]["module"]);
        h->folder = module.substr(0, module.rfind(L'\\'));
        // Opened without delete sharing, as a virus scanner might hold it.
        if (h->held)
            h->file = CreateFileW((h->folder + L"\\" + h->held).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                  OPEN_EXISTING, 0, NULL);
    }
    SetEvent(h->release);
    return 0;
}

// The job's clock, the test's own through the import table: a minute of tries in no time.
typedef DWORD(WINAPI *GetTickCountFn)(void);
DWORD g_now;
DWORD WINAPI test_clock(void) { return g_now; }

enum class Until { minute_over, exit, let_go };
// Where the job ran: the user's TMP (a limited user's), <windows>\Temp, or
// <windows>\SystemTemp (made in the prefix for the row).
enum class Place { user_temp, windows_temp, system_temp };

struct Leftover {
    const char *name;
    Place place;
    const wchar_t *held;                 // below the job folder; NULL: nothing
    bool installer_leaves_files;         // kLeftFile and kLeftFolder\kLeftFile
    Until until;                         // when the tries end
    std::vector<std::wstring> marks;     // below the job folder ("" the folder itself)
};

void PrintTo(const Leftover &c, std::ostream *os) { *os << c.name; }

// Undone in TearDown whatever an assertion cut short.
class Leftovers : public InstallJob, public ::testing::WithParamInterface<Leftover> {
protected:
    void SetUp() override
    {
        InstallJob::SetUp();
        const Leftover &c = GetParam();
        ASSERT_TRUE(as_limited_user(c.place == Place::user_temp));
        if (c.place == Place::system_temp) {
            ASSERT_TRUE(make_system_temp_folder());
        }
        clear_pending_deletes();
    }
    void TearDown() override
    {
        if (real_clock) hook_import("kernel32.dll", "GetTickCount", (void *)real_clock);
        end_leftovers();
        if (h.file != INVALID_HANDLE_VALUE) CloseHandle(h.file);
        if (h.release) CloseHandle(h.release);
        SetEnvironmentVariableW(kHoldVar, NULL);
        SetEnvironmentVariableW(kLeaveVar, NULL);
        clear_pending_deletes();
        if (!h.folder.empty()) remove_tree(h.folder);
        remove_system_temp_folder();
        as_limited_user(true);
        InstallJob::TearDown();
    }
    Holder h;
    GetTickCountFn real_clock = NULL;
};

TEST_P(Leftovers, AreTriedAgainThenMarkedOnlyInSystemTemp)
{
    const Leftover &c = GetParam();
    h.record = record;
    h.held = c.held;
    h.release = CreateEventW(NULL, TRUE, FALSE, L"LockmereTestRelease");
    SetEnvironmentVariableW(kHoldVar, L"LockmereTestRelease");
    SetEnvironmentVariableW(kLeaveVar, c.installer_leaves_files ? L"1" : NULL);
    HANDLE thread = CreateThread(NULL, 0, hold_open, &h, 0, NULL);
    g_now = 1000;
    real_clock = (GetTickCountFn)hook_import("kernel32.dll", "GetTickCount", (void *)test_clock);
    ASSERT_NE(nullptr, real_clock);

    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    if (c.held) {
        EXPECT_NE(INVALID_HANDLE_VALUE, h.file) << "could not hold " << utf8(c.held);
    }
    const std::wstring in = c.place == Place::system_temp    ? system_temp_folder_dir()
                            : c.place == Place::windows_temp ? system_temp_dir()
                                                             : temp;
    EXPECT_EQ(0, _wcsicmp(in.c_str(), h.folder.substr(0, h.folder.rfind(L'\\')).c_str())) << utf8(h.folder);
    EXPECT_EQ(100u, next_leftover_try()) << "ms until the first try after the job";

    std::vector<DWORD> waits;
    if (c.until == Until::exit) {
        end_leftovers();
    } else {
        for (DWORD wait; (wait = next_leftover_try()) != 0 && waits.size() < 20;) {
            if (c.until == Until::let_go && waits.size() == 3 && h.file != INVALID_HANDLE_VALUE) {
                CloseHandle(h.file);
                h.file = INVALID_HANDLE_VALUE;
            }
            g_now += wait;
            waits.push_back(retry_leftovers());
        }
    }
    if (c.until == Until::minute_over) {
        // Doubling from 100 ms until a minute after the first try.
        EXPECT_EQ((std::vector<DWORD>{200, 400, 800, 1600, 3200, 6400, 12800, 25600, 8900, 0}), waits);
    }
    if (c.until == Until::let_go) {
        EXPECT_EQ((std::vector<DWORD>{200, 400, 800, 0}), waits);
        EXPECT_FALSE(exists(h.folder)) << "not removed once let go";
    }
    EXPECT_EQ(0u, next_leftover_try()) << "still tried";
    if (c.installer_leaves_files) {
        EXPECT_TRUE(exists(h.folder + L"\\" + kLeftFile) && exists(h.folder + L"\\" + kLeftFolder + L"\\" + kLeftFile))
            << "the installer's own files deleted";
    }

    // Marked: each entry before the folder that holds it, the job folder last.
    std::vector<std::wstring> marked;
    for (const std::wstring &m : pending_deletes()) {
        const std::wstring prefix = L"\\??\\" + h.folder;
        EXPECT_EQ(0, _wcsnicmp(prefix.c_str(), m.c_str(), prefix.size())) << utf8(m) << " outside the job folder";
        marked.push_back(m.size() > prefix.size() ? m.substr(prefix.size() + 1) : L"");
    }
    std::vector<std::wstring> sorted = marked, expected = c.marks;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, sorted) << "marked for the restart";
    if (!marked.empty()) {
        EXPECT_EQ(L"", marked.back()) << "the job folder last";
    }
    const auto inner = std::find(marked.begin(), marked.end(), std::wstring(kLeftFolder) + L"\\" + kLeftFile);
    EXPECT_TRUE(inner == marked.end() || std::find(inner, marked.end(), kLeftFolder) != marked.end())
        << "a folder marked before what it holds";
}

const std::wstring kHeldInside = std::wstring(kLeftFolder) + L"\\" + kLeftFile;
INSTANTIATE_TEST_SUITE_P(
    , Leftovers,
    ::testing::Values(
        Leftover{"SystemTempSetupHeldForAMinute", Place::system_temp, kSetupName, false, Until::minute_over,
                 {kSetupName, L""}},
        Leftover{"SystemTempInstallersFilesForAMinute", Place::system_temp, NULL, true, Until::minute_over,
                 {kLeftFile, kHeldInside, kLeftFolder, L""}},
        Leftover{"SystemTempInstallersFilesUntilTheExit", Place::system_temp, NULL, true, Until::exit,
                 {kLeftFile, kHeldInside, kLeftFolder, L""}},
        Leftover{"SystemTempSetupLetGoAfterThreeTries", Place::system_temp, kSetupName, false, Until::let_go, {}},
        // Users may create names in <windows>\Temp: nothing there is ever marked.
        Leftover{"WindowsTempSetupHeldForAMinute", Place::windows_temp, kSetupName, false, Until::minute_over, {}},
        Leftover{"WindowsTempInstallersFilesUntilTheExit", Place::windows_temp, NULL, true, Until::exit, {}},
        Leftover{"WindowsTempSetupLetGoAfterThreeTries", Place::windows_temp, kSetupName, false, Until::let_go, {}},
        Leftover{"LimitedUserSetupHeldForAMinute", Place::user_temp, kSetupName, false, Until::minute_over, {}},
        Leftover{"LimitedUserInstallersFilesUntilTheExit", Place::user_temp, NULL, true, Until::exit, {}}),
    [](const ::testing::TestParamInfo<Leftover> &info) { return std::string(info.param.name); });

// A child of the installer, with the launcher's rights, empties the job folder
// once the installer has exited (the installer left files of its own, so the job
// keeps the folder for its tries) and tries to remove it so that a link can take
// its name: the job's hold refuses the removal and the rename, so the name never
// comes free while the launcher runs. What it leaves instead, links inside the
// folder to a victim's file and folder (setup.exe among them), is never followed
// by the job's tries.
TEST_F(InstallJob, ChildCannotFreeTheFolderNameAndTriesFollowNoLinkInside)
{
    ASSERT_TRUE(as_limited_user(false));
    const std::wstring victim = temp + L"\\victim";
    ASSERT_TRUE(CreateDirectoryW(victim.c_str(), NULL));
    ASSERT_TRUE(write_file(victim + L"\\" + kSetupName, Bytes(4, 'v')));
    ASSERT_TRUE(write_file(victim + L"\\data.bin", Bytes(4, 'v')));
    SetEnvironmentVariableW(kLeaveVar, L"1");
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    SetEnvironmentVariableW(kLeaveVar, NULL);
    auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    const std::wstring folder = job_folder_of(runs[0], system_temp_dir());
    EXPECT_NE(0u, next_leftover_try()) << "not kept for its tries";

    remove_tree(folder + L"\\" + kLeftFile);
    remove_tree(folder + L"\\" + kLeftFolder);
    EXPECT_TRUE(list_dir(folder).empty()) << names(list_dir(folder));
    EXPECT_FALSE(RemoveDirectoryW(folder.c_str())) << "the child removed the held folder";
    EXPECT_FALSE(MoveFileW(folder.c_str(), (folder + L".moved").c_str())) << "the child renamed the held folder";
    EXPECT_TRUE(exists(folder));
    EXPECT_TRUE(make_unix_link(folder + L"\\" + kSetupName, victim + L"\\" + kSetupName));
    EXPECT_TRUE(make_unix_link(folder + L"\\inner", victim));
    end_leftovers();  // every try there is, the last at the exit

    Bytes v;
    EXPECT_TRUE(read_file(victim + L"\\data.bin", &v) && v == Bytes(4, 'v')) << "a file behind the folder's link deleted";
    // Wine lists a Unix link to a file as the file and follows it whatever it is
    // opened with: nothing tells it from setup.exe.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != NULL;
    if (!broken_on_wine(wine && !exists(victim + L"\\" + kSetupName),
                        "a link in setup.exe's place is opened and deleted as itself (FILE_OPEN_REPARSE_POINT)")) {
        EXPECT_TRUE(read_file(victim + L"\\" + kSetupName, &v) && v == Bytes(4, 'v')) << "a file behind a link deleted";
    }
    remove_unix_link(folder + L"\\" + kSetupName);
    remove_unix_link(folder + L"\\inner");
    remove_tree(folder);
    remove_tree(folder + L".moved");
    remove_tree(victim);
    as_limited_user(true);
}

// An installer that marks its own file for the restart (as self-deleting ones
// do): in <windows>\Temp, where anyone may make a name, the folder keeps the name
// that mark goes through until the restart, empty, and the job marks nothing of
// its own; in SystemTemp, where only administrators make names, it goes.
struct SelfMark {
    const char *name;
    Place place;
    bool folder_stays;
};

void PrintTo(const SelfMark &c, std::ostream *os) { *os << c.name; }

class InstallerMarksItsOwnFile : public InstallJob, public ::testing::WithParamInterface<SelfMark> {
protected:
    void SetUp() override
    {
        InstallJob::SetUp();
        ASSERT_TRUE(as_limited_user(false));
        if (GetParam().place == Place::system_temp) {
            ASSERT_TRUE(make_system_temp_folder());
        }
        clear_pending_deletes();
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(kMarkSelfVar, NULL);
        end_leftovers();
        clear_pending_deletes();
        if (!folder.empty()) remove_tree(folder);
        remove_system_temp_folder();
        as_limited_user(true);
        InstallJob::TearDown();
    }
    std::wstring folder;
};

TEST_P(InstallerMarksItsOwnFile, KeepsTheFolderToTheRestartWhereUsersMakeNames)
{
    const SelfMark &c = GetParam();
    SetEnvironmentVariableW(kMarkSelfVar, L"1");
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    folder = job_folder_of(runs[0], c.place == Place::system_temp ? system_temp_folder_dir() : system_temp_dir());
    const std::vector<std::wstring> marks = pending_deletes();
    ASSERT_EQ(1u, marks.size()) << "the installer's own mark alone";
    EXPECT_EQ(0, _wcsicmp((L"\\??\\" + folder + L"\\" + kSetupName).c_str(), marks[0].c_str())) << utf8(marks[0]);
    EXPECT_EQ(0u, next_leftover_try()) << "tried again";
    EXPECT_FALSE(exists(folder + L"\\" + kSetupName)) << "setup.exe stayed";
    EXPECT_EQ(c.folder_stays, exists(folder)) << (c.folder_stays ? "the name freed" : "the folder stayed");
    if (c.folder_stays) {
        EXPECT_TRUE(list_dir(folder).empty()) << names(list_dir(folder));
    }
    end_leftovers();
    EXPECT_EQ(1u, pending_deletes().size()) << "marked at the exit";
}

INSTANTIATE_TEST_SUITE_P(, InstallerMarksItsOwnFile,
                         ::testing::Values(SelfMark{"InWindowsTemp", Place::windows_temp, true},
                                           SelfMark{"InSystemTemp", Place::system_temp, false}),
                         [](const ::testing::TestParamInfo<SelfMark> &info) { return std::string(info.param.name); });

// Which restart marks name a path inside a job folder, as the registry holds them:
// a delete (an empty target), a rename either way, the "!" of a replace, another
// folder whose name starts the same, and PendingFileRenameOperations2.
struct PendingCase {
    const char *name;
    const wchar_t *value;
    std::vector<std::wstring> entries;  // "{f}" stands for the folder's NT path
    bool inside;
};

void PrintTo(const PendingCase &c, std::ostream *os) { *os << c.name; }

class PendingRename : public ::testing::TestWithParam<PendingCase> {
protected:
    void TearDown() override { clear_pending_deletes(); }
};

TEST_P(PendingRename, NamesAPathInsideTheFolder)
{
    const PendingCase &c = GetParam();
    const std::wstring folder = system_temp_dir() + L"\\lcm0000ABCD.tmp";
    std::wstring multi;
    for (std::wstring e : c.entries) {
        const size_t at = e.find(L"{f}");
        if (at != std::wstring::npos) e.replace(at, 3, L"\\??\\" + folder);
        multi += e;
        multi.push_back(0);
    }
    multi.push_back(0);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                           KEY_SET_VALUE, &key));
    const LONG set = RegSetValueExW(key, c.value, 0, REG_MULTI_SZ, (const BYTE *)multi.data(),
                                    (DWORD)(multi.size() * sizeof(wchar_t)));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, set);
    EXPECT_EQ(c.inside ? 1 : 0, pending_rename_inside(folder.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    , PendingRename,
    ::testing::Values(
        PendingCase{"DeleteOfAFileInside", L"PendingFileRenameOperations", {L"{f}\\setup.exe", L""}, true},
        PendingCase{"DeleteOfTheFolder", L"PendingFileRenameOperations", {L"{f}", L""}, true},
        PendingCase{"RenameIntoIt", L"PendingFileRenameOperations", {L"\\??\\C:\\other\\a", L"!{f}\\a"}, true},
        PendingCase{"RenameOutOfItAfterOthers",
                    L"PendingFileRenameOperations",
                    {L"\\??\\C:\\x", L"", L"{f}\\deep\\b", L"\\??\\C:\\y"},
                    true},
        PendingCase{"FolderOfTheSameStem", L"PendingFileRenameOperations", {L"{f}x\\setup.exe", L""}, false},
        PendingCase{"AnotherFolder", L"PendingFileRenameOperations", {L"\\??\\C:\\windows\\Temp\\other\\a", L""}, false},
        PendingCase{"InTheSecondValue", L"PendingFileRenameOperations2", {L"{f}\\setup.exe", L""}, true}),
    [](const ::testing::TestParamInfo<PendingCase> &info) { return std::string(info.param.name); });

// A link that someone with the launcher's rights left in a SystemTemp job folder
// is marked as itself when the tries end: nothing behind it is queued for the
// restart.
TEST_F(InstallJob, LinkInTheFolderIsMarkedAsItselfNeverEntered)
{
    ASSERT_TRUE(make_system_temp_folder());
    ASSERT_TRUE(as_limited_user(false));
    clear_pending_deletes();
    const std::wstring victim = temp + L"\\victim";
    ASSERT_TRUE(CreateDirectoryW(victim.c_str(), NULL));
    ASSERT_TRUE(write_file(victim + L"\\data.bin", Bytes(4, 'v')));
    SetEnvironmentVariableW(kLeaveVar, L"1");
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    SetEnvironmentVariableW(kLeaveVar, NULL);
    auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    const std::wstring folder = job_folder_of(runs[0], system_temp_folder_dir());
    EXPECT_TRUE(make_unix_link(folder + L"\\inner", victim));
    end_leftovers();
    const std::vector<std::wstring> marked = pending_deletes();
    EXPECT_TRUE(std::find_if(marked.begin(), marked.end(), [&](const std::wstring &m) {
                    return _wcsicmp(m.c_str(), (L"\\??\\" + folder + L"\\inner").c_str()) == 0;
                }) != marked.end())
        << "the link not marked as itself";
    for (const std::wstring &m : marked) {
        EXPECT_EQ(std::wstring::npos, m.find(L"\\inner\\")) << utf8(m) << ": marked behind the link";
    }
    clear_pending_deletes();
    remove_unix_link(folder + L"\\inner");
    remove_tree(folder);
    remove_tree(victim);
    remove_system_temp_folder();
    as_limited_user(true);
}

// The session ends (mark_what_stays, as WM_ENDSESSION calls it) while a job runs
// and after an earlier job left files: the running job's folder and the earlier
// leftovers are marked in SystemTemp only, never for a limited user's TMP or in
// <windows>\Temp; and once a job has ended, nothing of it is read any more.
struct SessionEnd {
    const char *name;
    Place place;
    bool during_a_job;  // else after a job that left files of the installer's own
    unsigned marks;     // paths marked
};

void PrintTo(const SessionEnd &c, std::ostream *os) { *os << c.name; }

class SessionEnds : public InstallJob, public ::testing::WithParamInterface<SessionEnd> {
protected:
    void SetUp() override
    {
        InstallJob::SetUp();
        ASSERT_TRUE(as_limited_user(GetParam().place == Place::user_temp));
        if (GetParam().place == Place::system_temp) {
            ASSERT_TRUE(make_system_temp_folder());
        }
        clear_pending_deletes();
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(kHoldVar, NULL);
        SetEnvironmentVariableW(kLeaveVar, NULL);
        end_leftovers();
        clear_pending_deletes();
        for (const std::wstring &d : {temp, system_temp_dir(), system_temp_folder_dir()})
            for (const std::wstring &f : job_folders_in(d)) remove_tree(d + L"\\" + f);
        remove_system_temp_folder();
        as_limited_user(true);
        InstallJob::TearDown();
    }
};

struct EndDuring {
    std::wstring record;
    HANDLE release;
    std::vector<std::wstring> marked;
};

DWORD WINAPI end_session_during(void *param)
{
    EndDuring *e = static_cast<EndDuring *>(param);
    for (int i = 0; i < 400 && read_records(e->record).empty(); i++) Sleep(50);
    mark_what_stays();
    e->marked = pending_deletes();
    SetEvent(e->release);
    return 0;
}

TEST_P(SessionEnds, MarkOnlyInSystemTemp)
{
    const SessionEnd &c = GetParam();
    std::vector<std::wstring> marked;
    if (c.during_a_job) {
        EndDuring e;
        e.record = record;
        e.release = CreateEventW(NULL, TRUE, FALSE, L"LockmereTestSessionEnds");
        ResetEvent(e.release);  // one an earlier row's processes still hold comes back signalled
        SetEnvironmentVariableW(kHoldVar, L"LockmereTestSessionEnds");
        HANDLE thread = CreateThread(NULL, 0, end_session_during, &e, 0, NULL);
        EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
        WaitForSingleObject(thread, 30000);
        CloseHandle(thread);
        CloseHandle(e.release);
        marked = e.marked;
    } else {
        SetEnvironmentVariableW(kLeaveVar, L"1");
        EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
        SetEnvironmentVariableW(kLeaveVar, NULL);
        EXPECT_NE(0u, next_leftover_try()) << "nothing left to mark";
        mark_what_stays();
        marked = pending_deletes();
    }
    std::string all;
    for (const std::wstring &m : marked) all += utf8(m) + " ";
    EXPECT_EQ(c.marks, marked.size()) << all;
}

INSTANTIATE_TEST_SUITE_P(
    , SessionEnds,
    ::testing::Values(SessionEnd{"DuringAJobInSystemTemp", Place::system_temp, true, 2},  // setup.exe, the folder
                      SessionEnd{"DuringAJobInWindowsTemp", Place::windows_temp, true, 0},
                      SessionEnd{"DuringALimitedUsersJob", Place::user_temp, true, 0},
                      // data.bin, parts\data.bin, parts, the folder
                      SessionEnd{"AfterAJobThatLeftFilesInSystemTemp", Place::system_temp, false, 4},
                      SessionEnd{"AfterAJobThatLeftFilesInWindowsTemp", Place::windows_temp, false, 0}),
    [](const ::testing::TestParamInfo<SessionEnd> &info) { return std::string(info.param.name); });

// Writes over the stack below the caller, where a finished job's frame lay, with
// what a running SystemTemp job would look like there.
__attribute__((noinline)) int scribble_the_stack()
{
    volatile int words[16384];
    for (int i = 0; i < 16384; i++) words[i] = JOB_IN_SYSTEM_TEMP;
    return words[16383];
}

// The session ends after a job in SystemTemp that left nothing: nothing is marked,
// whatever the stack where its frame lay now holds.
TEST_F(InstallJob, SessionEndAfterAJobReadsNothingOfIt)
{
    ASSERT_TRUE(make_system_temp_folder());
    ASSERT_TRUE(as_limited_user(false));
    clear_pending_deletes();
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    EXPECT_EQ(0u, next_leftover_try());
    EXPECT_EQ(JOB_IN_SYSTEM_TEMP, scribble_the_stack());
    mark_what_stays();
    EXPECT_TRUE(pending_deletes().empty()) << utf8(pending_deletes().front()) << " marked";
    clear_pending_deletes();
    remove_system_temp_folder();
    as_limited_user(true);
}

// A leftover whose try is past due (the menu's timer came late) is due now: the
// timer goes on, it does not read as nothing left.
TEST_F(InstallJob, LeftoverPastItsTimeIsDueNow)
{
    ASSERT_TRUE(as_limited_user(false));
    g_now = 5000;
    GetTickCountFn real_clock = (GetTickCountFn)hook_import("kernel32.dll", "GetTickCount", (void *)test_clock);
    ASSERT_NE(nullptr, real_clock);
    SetEnvironmentVariableW(kLeaveVar, L"1");
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    SetEnvironmentVariableW(kLeaveVar, NULL);
    EXPECT_EQ(100u, next_leftover_try());
    g_now += 100;
    EXPECT_NE(0u, next_leftover_try()) << "due now, read as nothing left";
    g_now += 5000;
    EXPECT_NE(0u, next_leftover_try()) << "long past due, read as nothing left";
    EXPECT_NE(0u, retry_leftovers()) << "tried once, read as nothing left";
    hook_import("kernel32.dll", "GetTickCount", (void *)real_clock);
    auto runs = read_records(record);
    end_leftovers();
    if (!runs.empty()) remove_tree(job_folder_of(runs[0], system_temp_dir()));
    as_limited_user(true);
}

// The restart attack as an attacker with a user's rights does it: what stays of a
// job is marked (or not); the job folder is removed (the installer's child tidies
// up, a temp clean-up); a link takes its name, to a victim folder holding files of
// the names a mark would give; the prefix "restarts" (wineboot -r, which carries
// out PendingFileRenameOperations). In <windows>\Temp nothing was marked, so the
// victim stays whole, whether the tries ended at the exit, at the minute's end or
// the session ended during the job (which the launcher outlived). The rows in
// SystemTemp are the control: marks are made there (only administrators may
// create a name in that folder, which Wine does not enforce: the test has those
// rights), and the same restart then deletes through the link.
enum class Ending { exit, minute, session_during_the_job };

struct Restart {
    const char *name;
    Place place;
    Ending ending;
    bool victim_whole;
};

void PrintTo(const Restart &c, std::ostream *os) { *os << c.name; }

class RestartAttack : public InstallJob, public ::testing::WithParamInterface<Restart> {
protected:
    void SetUp() override
    {
        InstallJob::SetUp();
        ASSERT_TRUE(as_limited_user(false));
        if (GetParam().place == Place::system_temp) {
            ASSERT_TRUE(make_system_temp_folder());
        }
        clear_pending_deletes();
        victim = temp + L"\\victim";
    }
    void TearDown() override
    {
        if (real_clock) hook_import("kernel32.dll", "GetTickCount", (void *)real_clock);
        SetEnvironmentVariableW(kLeaveVar, NULL);
        SetEnvironmentVariableW(kHoldVar, NULL);
        end_leftovers();
        clear_pending_deletes();
        if (!folder.empty()) {
            remove_unix_link(folder);
            remove_tree(folder);
        }
        remove_tree(victim);
        remove_system_temp_folder();
        as_limited_user(true);
        InstallJob::TearDown();
    }
    std::wstring folder, victim;
    GetTickCountFn real_clock = NULL;
};

// wineboot -r in this prefix, waited for.
bool restart_the_prefix()
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring line = std::wstring(L"\"") + system + L"\\wineboot.exe\" -r";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    const bool ended = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
    CloseHandle(pi.hProcess);
    // Carried out once the marks are gone from the registry, whoever does it.
    return ended && wait_until([] { return pending_deletes().empty(); }, 30000);
}

TEST_P(RestartAttack, LeavesTheVictimWholeWhereUsersMakeNames)
{
    const Restart &c = GetParam();
    std::vector<std::wstring> marked;
    if (c.ending == Ending::session_during_the_job) {
        EndDuring e;
        e.record = record;
        e.release = CreateEventW(NULL, TRUE, FALSE, L"LockmereTestRestartSession");
        ResetEvent(e.release);  // one an earlier row's processes still hold comes back signalled
        SetEnvironmentVariableW(kHoldVar, L"LockmereTestRestartSession");
        HANDLE thread = CreateThread(NULL, 0, end_session_during, &e, 0, NULL);
        EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
        WaitForSingleObject(thread, 30000);
        CloseHandle(thread);
        CloseHandle(e.release);
        SetEnvironmentVariableW(kHoldVar, NULL);
        EXPECT_EQ(c.place == Place::system_temp, !e.marked.empty()) << "marked at the session's end";
    } else {
        SetEnvironmentVariableW(kLeaveVar, L"1");
        g_now = 1000;
        real_clock = (GetTickCountFn)hook_import("kernel32.dll", "GetTickCount", (void *)test_clock);
        ASSERT_NE(nullptr, real_clock);
        EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
        SetEnvironmentVariableW(kLeaveVar, NULL);
        if (c.ending == Ending::minute) {
            for (DWORD wait; (wait = next_leftover_try()) != 0;) {
                g_now += wait;
                retry_leftovers();
            }
        } else {
            end_leftovers();
        }
        hook_import("kernel32.dll", "GetTickCount", (void *)real_clock);
        real_clock = NULL;
    }
    auto runs = read_records(record);
    ASSERT_EQ(1u, runs.size());
    folder = job_folder_of(runs[0], c.place == Place::system_temp ? system_temp_folder_dir() : system_temp_dir());
    marked = pending_deletes();
    EXPECT_EQ(c.place == Place::system_temp, !marked.empty()) << "marked for the restart";

    // The attacker: the folder goes, a link takes its name.
    remove_tree(folder);
    ASSERT_FALSE(exists(folder));
    ASSERT_TRUE(CreateDirectoryW(victim.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryW((victim + L"\\" + kLeftFolder).c_str(), NULL));
    for (const std::wstring &name : {std::wstring(kSetupName), std::wstring(kLeftFile),
                                     std::wstring(kLeftFolder) + L"\\" + kLeftFile}) {
        ASSERT_TRUE(write_file(victim + L"\\" + name, Bytes(4, 'v')));
    }
    ASSERT_TRUE(make_unix_link(folder, victim));
    ASSERT_TRUE(restart_the_prefix()) << "wineboot -r did not end, or left the marks";

    int whole = 0;
    for (const std::wstring &name : {std::wstring(kSetupName), std::wstring(kLeftFile),
                                     std::wstring(kLeftFolder) + L"\\" + kLeftFile}) {
        Bytes v;
        whole += read_file(victim + L"\\" + name, &v) && v == Bytes(4, 'v');
    }
    if (c.victim_whole) {
        EXPECT_EQ(3, whole) << "files of the victim deleted at the restart";
    } else {
        EXPECT_LT(whole, 3) << "the control: the marks were not carried out through the link";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , RestartAttack,
    ::testing::Values(Restart{"ExitDuringAChildInWindowsTemp", Place::windows_temp, Ending::exit, true},
                      Restart{"MinuteEndsInWindowsTemp", Place::windows_temp, Ending::minute, true},
                      Restart{"SessionEndOutlivedInWindowsTemp", Place::windows_temp, Ending::session_during_the_job,
                              true},
                      Restart{"ControlExitInSystemTemp", Place::system_temp, Ending::exit, false}),
    [](const ::testing::TestParamInfo<Restart> &info) { return std::string(info.param.name); });

// With more leftovers than the launcher keeps, the oldest is given up on (marked)
// to make room, even after the table has been reordered by one that went.
TEST_F(InstallJob, FullLeftoverTableGivesUpTheOldest)
{
    ASSERT_TRUE(make_system_temp_folder());
    ASSERT_TRUE(as_limited_user(false));
    clear_pending_deletes();
    g_now = 1000;
    GetTickCountFn real_clock = (GetTickCountFn)hook_import("kernel32.dll", "GetTickCount", (void *)test_clock);
    ASSERT_NE(nullptr, real_clock);
    SetEnvironmentVariableW(kLeaveVar, L"1");
    std::vector<std::wstring> folders;
    for (int job = 0; job < 10; job++) {
        if (job == 8) {
            // The first job's folder empties: the last one kept takes its place in the table.
            remove_tree(folders[0] + L"\\" + kLeftFile);
            remove_tree(folders[0] + L"\\" + kLeftFolder);
            g_now += 100;
            retry_leftovers();
        }
        EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
        auto runs = read_records(record);
        ASSERT_EQ((size_t)job + 1, runs.size());
        const std::wstring module = widen(runs.back()["module"]);
        folders.push_back(module.substr(0, module.rfind(L'\\')));
        g_now += 1000;
    }
    SetEnvironmentVariableW(kLeaveVar, NULL);
    hook_import("kernel32.dll", "GetTickCount", (void *)real_clock);
    EXPECT_FALSE(exists(folders[0])) << "the emptied folder stayed";
    const std::vector<std::wstring> marked = pending_deletes();
    EXPECT_FALSE(marked.empty()) << "nothing given up on";
    if (!marked.empty()) {
        EXPECT_EQ(0, _wcsicmp((L"\\??\\" + folders[1]).c_str(), marked.back().c_str()))
            << "given up on " << utf8(marked.back()) << ", not the oldest " << utf8(folders[1]);
    }
    end_leftovers();
    clear_pending_deletes();
    for (const std::wstring &f : folders) remove_tree(f);
    remove_system_temp_folder();
    as_limited_user(true);
}

// A folder that is already gone when the job removes it is not tried again,
// whichever of the two statuses for a missing name the system gives (the job
// removes it through NtSetInformationFile, found through GetProcAddress).
typedef FARPROC(WINAPI *GetProcAddressFn)(HMODULE, LPCSTR);
typedef LONG(NTAPI *NtSetInformationFileFn)(HANDLE, void *, void *, ULONG, ULONG);
GetProcAddressFn g_real_get_proc;
NtSetInformationFileFn g_real_set_information;
LONG g_gone_status;

LONG NTAPI remove_then_say_gone(HANDLE file, void *io, void *info, ULONG length, ULONG kind)
{
    const LONG status = g_real_set_information(file, io, info, length, kind);
    return status < 0 ? status : g_gone_status;
}

FARPROC WINAPI get_proc_saying_gone(HMODULE module, LPCSTR name)
{
    FARPROC found = g_real_get_proc(module, name);
    if (found && HIWORD((DWORD_PTR)name) && strcmp(name, "NtSetInformationFile") == 0) {
        g_real_set_information = (NtSetInformationFileFn)(void *)found;
        return (FARPROC)(void *)remove_then_say_gone;
    }
    return found;
}

TEST_F(InstallJob, FolderAlreadyGoneIsNotTriedAgain)
{
    for (LONG status : {(LONG)0xC0000034 /* object name not found */, (LONG)0xC000003A /* path not found */}) {
        SCOPED_TRACE(status);
        g_gone_status = status;
        g_real_get_proc = (GetProcAddressFn)hook_import("kernel32.dll", "GetProcAddress", (void *)get_proc_saying_gone);
        ASSERT_NE(nullptr, g_real_get_proc);
        EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
        hook_import("kernel32.dll", "GetProcAddress", (void *)g_real_get_proc);
        EXPECT_EQ(0u, next_leftover_try()) << "kept for later tries";
        EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
        end_leftovers();
    }
}

// A disk that fills, a network disk's way (ERROR_HANDLE_DISK_FULL) too, concerns
// the temporary directory: the failure names it.
typedef BOOL(WINAPI *WriteFileFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
WriteFileFn g_real_write;
DWORD g_write_error;

BOOL WINAPI write_fails(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED)
{
    if (written) *written = 0;
    SetLastError(g_write_error);
    return FALSE;
}

TEST_F(InstallJob, DiskFullEitherWayNamesTheTemporaryDirectory)
{
    for (DWORD error : {(DWORD)ERROR_DISK_FULL, (DWORD)ERROR_HANDLE_DISK_FULL}) {
        SCOPED_TRACE(error);
        g_write_error = error;
        g_real_write = (WriteFileFn)hook_import("kernel32.dll", "WriteFile", (void *)write_fails);
        ASSERT_NE(nullptr, g_real_write);
        InstallFailure failure;
        EXPECT_EQ(0, install_payload(L"DIVIRERUZIR", NULL, &failure));
        hook_import("kernel32.dll", "WriteFile", (void *)g_real_write);
        EXPECT_EQ(error, failure.error);
        EXPECT_EQ(utf8(temp + L"\\"), utf8(failure.folder)) << "the directory it concerns";
        EXPECT_TRUE(list_dir(temp).empty()) << names(list_dir(temp));
    }
}

// The administrator's job runs in <windows>\SystemTemp where the system has that
// folder (Windows 11) and lets the launcher create in it; where it refuses, or
// there is no such folder, in <windows>\Temp; and any other error there is the
// job's failure, not a reason to move. The prefix has no SystemTemp: each row puts
// one there for its length.
enum class SystemTempIs { folder, refusing, file, without_room };

struct SystemTempCase {
    const char *name;
    SystemTempIs what;
    const wchar_t *disk;  // the disk that SystemTemp links to (refusing, without_room)
    bool runs_there;      // the job runs in SystemTemp (else in Temp, when it runs)
    DWORD error;          // the job's failure; 0: it installs
};

void PrintTo(const SystemTempCase &c, std::ostream *out) { *out << c.name; }

class SystemTemp : public InstallJob, public ::testing::WithParamInterface<SystemTempCase> {
protected:
    void SetUp() override
    {
        InstallJob::SetUp();
        wchar_t windows[MAX_PATH];
        const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
        ASSERT_TRUE(n > 0 && n < MAX_PATH);
        path = std::wstring(windows) + L"\\SystemTemp";
        // What a run that was cut short left goes first (a link, a file, or a folder).
        if (exists(path) && !remove_unix_link(path)) remove_tree(path);
        ASSERT_FALSE(exists(path)) << "the prefix has a SystemTemp of its own";
        const SystemTempCase &c = GetParam();
        switch (c.what) {
        case SystemTempIs::folder:
            ASSERT_TRUE(CreateDirectoryW(path.c_str(), NULL));
            break;
        case SystemTempIs::file:
            ASSERT_TRUE(write_file(path, Bytes(16, 'x')));
            break;
        case SystemTempIs::refusing:
        case SystemTempIs::without_room: {
            wchar_t disk[MAX_PATH];
            const DWORD got = GetEnvironmentVariableW(c.disk, disk, MAX_PATH);
            if (got == 0 || got >= MAX_PATH) GTEST_SKIP() << "no test disk mounted (the tests mount them as root)";
            ASSERT_TRUE(make_unix_link(path, disk));
            ASSERT_TRUE(is_dir(path));
            break;
        }
        }
        ASSERT_TRUE(as_limited_user(false));
    }
    void TearDown() override
    {
        as_limited_user(true);
        if (GetParam().what == SystemTempIs::folder) {
            remove_tree(path);
        } else if (exists(path)) {
            EXPECT_TRUE(remove_unix_link(path));
        }
        for (const std::wstring &job : job_folders_in(system_temp_dir())) remove_tree(system_temp_dir() + L"\\" + job);
        InstallJob::TearDown();
    }
    std::wstring path;
};

TEST_P(SystemTemp, DecidesWhereTheAdministratorsJobRuns)
{
    const SystemTempCase &c = GetParam();
    InstallFailure failure;
    EXPECT_EQ(c.error == 0, install_payload(L"DIVIRERUZIR", NULL, &failure) != 0) << "error " << failure.error;
    EXPECT_EQ(c.error, failure.error);
    const std::vector<std::map<std::string, std::string>> runs = read_records(record);
    if (c.error) {
        EXPECT_TRUE(runs.empty()) << "the installer ran after the failure";
        EXPECT_EQ(utf8(path + L"\\"), utf8(failure.folder)) << "the folder the failure concerns";
    } else {
        ASSERT_EQ(1u, runs.size());
        const std::wstring folder = job_folder_of(runs[0], c.runs_there ? path : system_temp_dir());
        EXPECT_FALSE(exists(folder));
    }
    EXPECT_TRUE(job_folders_in(system_temp_dir()).empty()) << names(job_folders_in(system_temp_dir()));
    if (c.what == SystemTempIs::folder) {
        EXPECT_TRUE(list_dir(path).empty()) << names(list_dir(path));
    }
    EXPECT_TRUE(list_dir(temp).empty()) << "written to the user's temporary directory: " << names(list_dir(temp));
    EXPECT_TRUE(pending_deletes().empty()) << "marked for the restart";
}

const SystemTempCase kSystemTemps[] = {
    {"FolderItMayCreateIn", SystemTempIs::folder, NULL, true, 0},
    // A read-only disk: creating there is refused with ERROR_ACCESS_DENIED.
    {"FolderThatRefusesCreation", SystemTempIs::refusing, kReadOnlyDiskVar, false, 0},
    {"AFile", SystemTempIs::file, NULL, false, 0},
    {"FolderWithoutRoomForAnEntry", SystemTempIs::without_room, kNoRoomDiskVar, true, ERROR_DISK_FULL},
};
INSTANTIATE_TEST_SUITE_P(, SystemTemp, ::testing::ValuesIn(kSystemTemps),
                         [](const ::testing::TestParamInfo<SystemTempCase> &info) { return std::string(info.param.name); });

}  // namespace

// These tests run the job as a limited user's launcher would, in the user's
// temporary directory, unless a test asks for the administrator's job.
namespace {
class LimitedUserByDefault : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(as_limited_user(true)); }
};
::testing::Environment *const g_limited_user = ::testing::AddGlobalTestEnvironment(new LimitedUserByDefault);
}  // namespace
