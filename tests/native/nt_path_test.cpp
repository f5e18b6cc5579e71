// The NT form of the temporary directory's paths, for each way Windows writes them.
#include <gtest/gtest.h>

#include <string>

#include "nt_path.h"

namespace {

std::string narrow(const wchar_t *text)
{
    std::string out;
    for (; *text; text++) out += (char)*text;
    return out;
}

TEST(NtPath, EachFormOfAFullPath)
{
    struct Case { const wchar_t *path; const char *nt; };
    const Case cases[] = {
        {L"C:\\Users\\me\\AppData\\Local\\Temp\\lcm1.tmp", "\\??\\C:\\Users\\me\\AppData\\Local\\Temp\\lcm1.tmp"},
        {L"z:/tmp/lcm1.tmp", "\\??\\z:/tmp/lcm1.tmp"},
        {L"\\\\server\\share\\temp\\lcm1.tmp", "\\??\\UNC\\server\\share\\temp\\lcm1.tmp"},
        {L"\\\\?\\UNC\\server\\share\\temp\\lcm1.tmp", "\\??\\UNC\\server\\share\\temp\\lcm1.tmp"},
        {L"\\\\.\\UNC\\server\\share\\lcm1.tmp", "\\??\\UNC\\server\\share\\lcm1.tmp"},
        {L"\\\\?\\C:\\Temp\\lcm1.tmp", "\\??\\C:\\Temp\\lcm1.tmp"},
        {L"\\\\.\\C:\\Temp\\lcm1.tmp", "\\??\\C:\\Temp\\lcm1.tmp"},
        {L"\\\\?\\Volume{0b9ce3a5-2f7a-11e0-9d35-806e6f6e6963}\\Temp\\lcm1.tmp",
         "\\??\\Volume{0b9ce3a5-2f7a-11e0-9d35-806e6f6e6963}\\Temp\\lcm1.tmp"},
        // Not full paths: nothing to make of them.
        {L"Temp\\lcm1.tmp", ""},
        {L"C:Temp\\lcm1.tmp", ""},
        {L"\\Temp\\lcm1.tmp", ""},
        {L"\\\\", ""},
        {L"\\\\?\\", ""},
        {L"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.path));
        wchar_t out[300];
        const int fit = nt_path_of(c.path, out, 300);
        EXPECT_EQ(c.nt[0] != 0, fit != 0);
        EXPECT_EQ(c.nt, narrow(out));
    }
}

TEST(NtPath, TooLongForTheBufferIsRefusedAndStaysTerminated)
{
    const wchar_t path[] = L"C:\\Temp\\lcm1.tmp";  // \??\ and 16 characters: 20
    for (size_t capacity : {20u, 21u}) {
        SCOPED_TRACE(capacity);
        wchar_t out[32];
        for (wchar_t &c : out) c = L'#';
        EXPECT_EQ(capacity > 20, nt_path_of(path, out, capacity) != 0);
        EXPECT_EQ(0, out[std::char_traits<wchar_t>::length(out)]);
        EXPECT_LT(std::char_traits<wchar_t>::length(out), capacity);
        EXPECT_EQ(L'#', out[capacity]) << "written past the buffer";
    }
}

}  // namespace
