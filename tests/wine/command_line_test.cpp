// The launcher's split of its arguments against the system's own
// CommandLineToArgvW, on the rows that matter and on random lines of blanks,
// quotes, backslashes and letters.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <random>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

std::vector<std::wstring> ours(const std::wstring &args)
{
    std::vector<std::wstring> out;
    std::vector<wchar_t> buffer(args.size() + 1);
    const wchar_t *at = args.c_str();
    while (next_argument(&at, buffer.data(), buffer.size())) out.push_back(buffer.data());
    return out;
}

// The system's split of a line whose program name is "x": its arguments.
std::vector<std::wstring> systems(const std::wstring &args)
{
    const std::wstring line = L"x " + args;
    int n = 0;
    LPWSTR *argv = CommandLineToArgvW(line.c_str(), &n);
    std::vector<std::wstring> out;
    for (int i = 1; argv && i < n; i++) out.push_back(argv[i]);
    LocalFree(argv);
    return out;
}

TEST(CommandLine, SplitAsCommandLineToArgvW)
{
    const wchar_t *rows[] = {
        L"a b", L"\"a b\" c", L"a\\\\b\\ c", L"\"a\\\\\" b", L"a\\\\\\\"b", L"\\\"a b", L"\"C:\\dir\\\\\" x",
        L"\"a\"\"b\" c", L"\"a\"\" b", L"\"\"\"a\"\"\" b", L"\"a b", L"\"\" x", L"/D=\"C:\\a b\\\"  \"x  y\"",
        L"a\t\tb", L"\"\"\"\"", L"\"\"\"\"\"\" x", L"\\\\\\\\\"a b\" c",
    };
    for (const wchar_t *row : rows) EXPECT_EQ(systems(row), ours(row)) << "line: x " << std::string(row, row + wcslen(row));

    std::mt19937 random(29);
    const wchar_t alphabet[] = {L'a', L' ', L'\t', L'"', L'\\', L'b'};
    for (int i = 0; i < 20000; i++) {
        std::wstring line;
        const int length = random() % 14;
        for (int k = 0; k < length; k++) line.push_back(alphabet[random() % 6]);
        // The system treats a line that starts with a blank after the name alike.
        const std::vector<std::wstring> want = systems(line), got = ours(line);
        if (want != got) {
            ADD_FAILURE() << "line: x " << std::string(line.begin(), line.end());
            break;
        }
    }
}

TEST(CommandLine, ProgramNameAsCreateProcessWReadsIt)
{
    // CommandLineToArgvW's first argument follows the same rule for the name.
    const wchar_t *lines[] = {L"\"C:\\a b\\x.exe\" /q", L"C:\\x.exe\t/q", L"\"C:\\a b\\\" /q", L"x", L"\"x\"y z"};
    for (const wchar_t *line : lines) {
        int n = 0;
        LPWSTR *argv = CommandLineToArgvW(line, &n);
        ASSERT_NE(nullptr, argv);
        std::vector<std::wstring> want;
        for (int i = 1; i < n; i++) want.push_back(argv[i]);
        LocalFree(argv);
        EXPECT_EQ(want, ours(command_arguments(line))) << std::string(line, line + wcslen(line));
    }
}

}  // namespace
