// The launcher's command line: the split by CommandLineToArgvW's rules, the
// program's name as CreateProcessW reads it, and the switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

// Calls next_argument until it returns 0. `at` is the cursor the calls share: each call moves it
// past the argument it read, so L" a \tb  c\t" yields a, b and c, and the fourth call ends the
// loop.
std::vector<std::wstring> split(const std::wstring &args)
{
    std::vector<std::wstring> out;
    // Quotes and escaping backslashes only drop out, so no expected argument is longer than the
    // text it comes from; the extra element is for its terminator and keeps the buffer from being
    // empty for L"".
    std::vector<wchar_t> buffer(args.size() + 1);
    const wchar_t *at = args.c_str();
    while (next_argument(&at, buffer.data(), buffer.size())) out.push_back(buffer.data());
    return out;
}

// `name` becomes part of the test's name, so googletest needs it unique among the rows and made of
// letters and digits.
struct SplitRow {
    const char *name;
    std::wstring args;
    std::vector<std::wstring> want;
};

class Split : public ::testing::TestWithParam<SplitRow> {};

TEST_P(Split, AsCommandLineToArgvWDoes)
{
    // Whole vectors are compared, so an empty argument counts: for `"" x` the answer {L"x"} would
    // fail.
    EXPECT_EQ(GetParam().want, split(GetParam().args));
}

// Backslashes are special only before a quote: two give one and leave the quote working, three
// give one and a literal quote. In TripleQuoteOutside the first quote opens, the next two give a
// literal one and close; after the a the same happens again, so the blank splits and the first
// argument is "a" with its quotes.
const SplitRow kSplits[] = {
    {"Blanks", L" a \tb  c\t", {L"a", L"b", L"c"}},
    {"Empty", L"", {}},
    {"OnlyBlanks", L" \t ", {}},
    {"QuotedSpace", L"\"a b\" c", {L"a b", L"c"}},
    {"QuotesInsideAWord", L"a\"b c\"d", {L"ab cd"}},
    {"EmptyQuotes", L"\"\" x", {L"", L"x"}},
    {"BackslashesAlone", L"a\\\\b\\ c", {L"a\\\\b\\", L"c"}},
    {"TwoBackslashesAndQuote", L"\"a\\\\\" b", {L"a\\", L"b"}},
    {"ThreeBackslashesAndQuote", L"a\\\\\\\"b", {L"a\\\"b"}},
    {"OneBackslashAndQuote", L"\\\"a b", {L"\"a", L"b"}},
    {"TrailingBackslashInQuotes", L"\"C:\\dir\\\\\" x", {L"C:\\dir\\", L"x"}},
    // The doubled quote is literal and ends the quoted part; the next quote opens one.
    {"DoubledQuoteInsideQuotes", L"\"a\"\"b\" c", {L"a\"b c"}},
    {"DoubledQuoteThenBlank", L"\"a\"\" b", {L"a\"", L"b"}},
    {"TripleQuoteOutside", L"\"\"\"a\"\"\" b", {L"\"a\"", L"b"}},
    {"UnclosedQuote", L"\"a b", {L"a b"}},
    {"NonAscii", L"/log=C:\\\u30ED\u30B0.txt", {L"/log=C:\\\u30ED\u30B0.txt"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, Split, ::testing::ValuesIn(kSplits),
                         [](const ::testing::TestParamInfo<SplitRow> &i) { return std::string(i.param.name); });

// `arguments` is the rest of the line once the name and the blanks after it are gone.
struct NameRow {
    const char *name;
    std::wstring line, arguments;
};

class ProgramName : public ::testing::TestWithParam<NameRow> {};

TEST_P(ProgramName, SkippedAsCreateProcessWReadsIt)
{
    // The result goes straight into a std::wstring, so it must not be null even when nothing
    // follows the name; the rows for that case want an empty string.
    EXPECT_EQ(GetParam().arguments, std::wstring(command_arguments(GetParam().line.c_str())));
}

// The name has rules of its own. A backslash does not escape the closing quote, a quote inside a
// plain name does not protect a blank (`C:\a"b c" d` leaves `c" d`), and an unclosed quote takes
// the whole line.
const NameRow kNames[] = {
    {"Quoted", L"\"C:\\a b\\setup.exe\" /quiet", L"/quiet"},
    {"QuotedWithBackslashBeforeTheQuote", L"\"C:\\a b\\\" /quiet", L"/quiet"},
    {"Plain", L"C:\\setup.exe\t /quiet x", L"/quiet x"},
    {"QuoteInsidePlainName", L"C:\\a\"b c\" d", L"c\" d"},
    {"NameAlone", L"setup.exe", L""},
    {"NothingAtAll", L"", L""},
    {"UnclosedQuote", L"\"C:\\a b /quiet", L""},
};
INSTANTIATE_TEST_SUITE_P(Rows, ProgramName, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameRow> &i) { return std::string(i.param.name); });

// A row whose result is COMMAND_LINE_BAD is checked for `result` and `ui` alone; its other fields
// are filler.
struct ParseRow {
    const char *name;
    std::wstring args;  // after the program's name
    int result;
    int action, payload, ui;
    // NULL and L"" are different answers: no `--` gives a NULL tail, a `--` that ends the line
    // gives an empty one.
    const wchar_t *log, *extract, *tail;  // NULL: none
};

class Switches : public ::testing::TestWithParam<ParseRow> {};

TEST_P(Switches, ReadIntoTheRecord)
{
    const ParseRow &row = GetParam();
    const std::wstring line = L"\"C:\\x\\LocmerSSgi_Setup.exe\" " + row.args;
    // Exactly the room the header promises: the sanitizer sees a write past it.
    std::vector<wchar_t> scratch(line.size() + 1);
    // Left unset here, so what is compared below must have been written by parse_command_line,
    // `ui` even when the line is bad.
    CommandLine c;
    ASSERT_EQ(row.result, parse_command_line(line.c_str(), scratch.data(), scratch.size(), &c));
    // Compared before the early return because a bad line still reports how quiet to be: `/bogus
    // /quiet /install=main` must give UI_QUIET.
    EXPECT_EQ(row.ui, c.ui);
    if (row.result) return;
    EXPECT_EQ(row.action, c.action);
    // The payload means something only for an install, so the 0 in other rows is not compared.
    if (row.action == COMMAND_INSTALL) {
        EXPECT_EQ(row.payload, c.payload);
    }
    // Turns NULL into `none` and a string into its text in brackets, so NULL, L"" and the word
    // none stay distinct and no null reaches std::wstring.
    auto text = [](const wchar_t *t) { return t ? std::wstring(L"[") + t + L"]" : std::wstring(L"none"); };
    EXPECT_EQ(text(row.log), text(c.log));
    EXPECT_EQ(text(row.extract), text(c.extract));
    EXPECT_EQ(text(row.tail), text(c.tail));
    if (c.tail) {
        // A pointer into the line itself: the rest as it stands.
        EXPECT_GE(c.tail, line.c_str());
        // The end is allowed: an empty tail points at the line's terminator.
        EXPECT_LE(c.tail, line.c_str() + line.size());
    }
}

const int OK = 0, BAD = COMMAND_LINE_BAD;
// Just one blank after `--` is dropped, so `--` and three spaces leave a tail of two. Of /quiet
// and /passive together the first decides `ui`, though the line is bad, while `/quiet=1` leaves it
// at UI_FULL. A payload of 0 beside /install=main stands for PAYLOAD_IS_MAIN.
const ParseRow kParses[] = {
    {"NoArguments", L"", OK, COMMAND_MENU, 0, UI_FULL, NULL, NULL, NULL},
    {"BlanksOnly", L"  \t", OK, COMMAND_MENU, 0, UI_FULL, NULL, NULL, NULL},
    {"InstallMain", L"/install=main", OK, COMMAND_INSTALL, PAYLOAD_IS_MAIN, UI_FULL, NULL, NULL, NULL},
    {"InstallServiceDashUpperCase", L"-INSTALL=Service", OK, COMMAND_INSTALL, PAYLOAD_IS_SERVICE, UI_FULL, NULL, NULL, NULL},
    {"Quiet", L"/install=main /Quiet", OK, COMMAND_INSTALL, PAYLOAD_IS_MAIN, UI_QUIET, NULL, NULL, NULL},
    {"Passive", L"-passive /install=service", OK, COMMAND_INSTALL, PAYLOAD_IS_SERVICE, UI_PASSIVE, NULL, NULL, NULL},
    {"QuotedLog", L"/install=main \"/log=C:\\a b\\x.log\"", OK, COMMAND_INSTALL, 0, UI_FULL, L"C:\\a b\\x.log", NULL, NULL},
    {"LogAloneShowsTheMenu", L"/LOG=x.log", OK, COMMAND_MENU, 0, UI_FULL, L"x.log", NULL, NULL},
    {"Extract", L"/extract=\"D:\\out dir\" /quiet", OK, COMMAND_EXTRACT, 0, UI_QUIET, NULL, L"D:\\out dir", NULL},
    {"TailVerbatim", L"/install=main -- /S  \"/D=C:\\a b\" \u65E5\u672C", OK, COMMAND_INSTALL, 0, UI_FULL, NULL, NULL,
     L"/S  \"/D=C:\\a b\" \u65E5\u672C"},
    {"TailAfterATab", L"/install=main --\t\t/S", OK, COMMAND_INSTALL, 0, UI_FULL, NULL, NULL, L"\t/S"},
    {"TailEmpty", L"/install=main --", OK, COMMAND_INSTALL, 0, UI_FULL, NULL, NULL, L""},
    {"TailOfBlanks", L"/install=main --   ", OK, COMMAND_INSTALL, 0, UI_FULL, NULL, NULL, L"  "},
    {"TailWithSwitchesOfItsOwn", L"/install=service -- -- /install=main /quiet /bogus", OK, COMMAND_INSTALL,
     PAYLOAD_IS_SERVICE, UI_FULL, NULL, NULL, L"-- /install=main /quiet /bogus"},
    {"TailWithUnbalancedQuotes", L"/install=main -- \"a \\\"b", OK, COMMAND_INSTALL, 0, UI_FULL, NULL, NULL, L"\"a \\\"b"},
    {"QuotedDashesAreTheSeparator", L"/install=main \"--\" x", OK, COMMAND_INSTALL, 0, UI_FULL, NULL, NULL, L"x"},
    {"Help", L"/?", OK, COMMAND_USAGE, 0, UI_FULL, NULL, NULL, NULL},
    {"HelpWinsOverABadLine", L"/bogus -HELP /quiet", OK, COMMAND_USAGE, 0, UI_QUIET, NULL, NULL, NULL},
    {"UnknownSwitch", L"/install=main /silent", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"NotASwitch", L"main", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"LongDashSwitch", L"--quiet /install=main", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"InstallWithoutValue", L"/install", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"InstallEmptyValue", L"/install= /quiet", BAD, 0, 0, UI_QUIET, NULL, NULL, NULL},
    {"InstallUnknownValue", L"/install=both /passive", BAD, 0, 0, UI_PASSIVE, NULL, NULL, NULL},
    {"InstallValueWithMore", L"/install=mainx", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"InstallTwice", L"/install=main /install=main", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"QuietTwice", L"/install=main /quiet -quiet", BAD, 0, 0, UI_QUIET, NULL, NULL, NULL},
    {"QuietWithValue", L"/install=main /quiet=1", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"LogTwice", L"/install=main /log=a /log=b", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"LogEmpty", L"/install=main /log=", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"LogWithoutValue", L"/install=main /log", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"ExtractEmpty", L"/extract=", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"InstallWithExtract", L"/install=main /extract=D:\\x", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"QuietWithPassive", L"/install=main /quiet /passive", BAD, 0, 0, UI_QUIET, NULL, NULL, NULL},
    {"QuietAlone", L"/quiet", BAD, 0, 0, UI_QUIET, NULL, NULL, NULL},
    {"DashesWithoutInstall", L"/log=x -- /S", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"DashesAlone", L"--", BAD, 0, 0, UI_FULL, NULL, NULL, NULL},
    {"QuietAfterABadSwitchStillCounts", L"/bogus /quiet /install=main", BAD, 0, 0, UI_QUIET, NULL, NULL, NULL},
};
INSTANTIATE_TEST_SUITE_P(Rows, Switches, ::testing::ValuesIn(kParses),
                         [](const ::testing::TestParamInfo<ParseRow> &i) { return std::string(i.param.name); });

TEST(SwitchesScratch, TooSmallIsABadLineNeverAWritePast)
{
    // The longest argument, `/log=C:\a b\x.log`, takes 17 characters and a terminator. Capacities
    // 18 to 23 must fail as well, so room for the longest argument alone is not enough.
    const std::wstring line = L"x /install=main \"/log=C:\\a b\\x.log\"";
    for (size_t capacity = 0; capacity < 24; capacity++) {
        // One element more than the parser is told of: the last is a guard, and at capacity 0 it
        // is the only one.
        std::vector<wchar_t> scratch(capacity + 1, L'#');
        CommandLine c;
        EXPECT_EQ(COMMAND_LINE_BAD, parse_command_line(line.c_str(), scratch.data(), capacity, &c)) << capacity;
        EXPECT_EQ(L'#', scratch[capacity]) << "written past " << capacity;
    }
}

}  // namespace
