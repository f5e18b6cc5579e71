// The check of the launcher's own file in-process, on this test program's own
// file: only a match or a mismatch is remembered; a file that could not be read
// for a moment is read again at the next install. Faults come through the
// import table.
#include <gtest/gtest.h>

#include "iat_hook.h"
#include "self_check.h"

namespace {

typedef HANDLE(WINAPI *CreateFileWFn)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef BOOL(WINAPI *ReadFileFn)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
CreateFileWFn g_real_create_file;
ReadFileFn g_real_read_file;

enum class Fault { none, sharing_violation, read_fault, flipped_byte };
Fault g_fault;
int g_opens, g_reads;

HANDLE WINAPI create_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE tmpl)
{
    g_opens++;
    if (g_fault == Fault::sharing_violation) {
        g_fault = Fault::none;  // a scanner that held it for a moment
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    return g_real_create_file(path, access, share, sa, disposition, flags, tmpl);
}

BOOL WINAPI read_file(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped)
{
    // The second read: past the headers, in the program's own bytes.
    if (++g_reads == 2 && g_fault == Fault::read_fault) {
        g_fault = Fault::none;
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    const BOOL ok = g_real_read_file(file, buffer, size, got, overlapped);
    if (ok && g_reads == 2 && g_fault == Fault::flipped_byte && *got > 100) ((BYTE *)buffer)[100] ^= 0x10;
    return ok;
}

struct Progress {
    UInt64 read = 0, size = 0;
    int steps = 0;
    static void step(void *context, UInt64 done, UInt64 total)
    {
        Progress *p = static_cast<Progress *>(context);
        p->read = done;
        p->size = total;
        p->steps++;
    }
};

struct Check {
    const char *name;
    Fault fault;
    DWORD first, second;  // the results of the first check and of those after it
    int opens;
};

void PrintTo(const Check &c, std::ostream *out) { *out << c.name; }

// The check with the test program's CreateFileW and ReadFile seen through its
// import table, restored after each case.
class SelfCheck : public ::testing::TestWithParam<Check> {
protected:
    void SetUp() override
    {
        g_real_create_file = (CreateFileWFn)hook_import("kernel32.dll", "CreateFileW", (void *)create_file);
        g_real_read_file = (ReadFileFn)hook_import("kernel32.dll", "ReadFile", (void *)read_file);
        ASSERT_NE(nullptr, g_real_create_file);
        ASSERT_NE(nullptr, g_real_read_file);
    }
    void TearDown() override
    {
        if (g_real_create_file) hook_import("kernel32.dll", "CreateFileW", (void *)g_real_create_file);
        if (g_real_read_file) hook_import("kernel32.dll", "ReadFile", (void *)g_real_read_file);
        g_real_create_file = NULL;
        g_real_read_file = NULL;
    }
};

TEST_P(SelfCheck, OnlyAMatchOrAMismatchIsRemembered)
{
    const Check &c = GetParam();
    OwnFileVerdict verdict = {0, 0};
    g_fault = c.fault;
    g_opens = g_reads = 0;
    Progress progress;
    const LzmaAloneProgress observer = {Progress::step, &progress};
    EXPECT_EQ(c.first, verify_own_file(&verdict, &observer));
    g_reads = 0;
    EXPECT_EQ(c.second, verify_own_file(&verdict, &observer));
    EXPECT_EQ(c.second, verify_own_file(&verdict, NULL)) << "the third time";
    EXPECT_EQ(c.opens, g_opens) << "times the file was opened";
    if (c.first == 0) {
        EXPECT_GT(progress.steps, 1);
        EXPECT_EQ(progress.size, progress.read) << "the whole file read";
    }
}

const Check kChecks[] = {
    {"Good", Fault::none, 0, 0, 1},
    {"Damaged", Fault::flipped_byte, ERROR_FILE_CORRUPT, ERROR_FILE_CORRUPT, 1},
    {"HeldByAScannerForAMoment", Fault::sharing_violation, ERROR_SHARING_VIOLATION, 0, 2},
    {"AReadThatFailedOnce", Fault::read_fault, ERROR_READ_FAULT, 0, 2},
};
INSTANTIATE_TEST_SUITE_P(, SelfCheck, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<Check> &info) { return std::string(info.param.name); });

}  // namespace
