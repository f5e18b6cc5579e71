// The log's text: UTF-8, with what could break or hide a line escaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_text.h"

namespace {

// wchar_t is 32 bits here and 16 on Windows: the rows give UTF-16 units, as the
// launcher's strings hold them.
std::string logged(const std::vector<unsigned> &units, size_t capacity = 256, int *fit = nullptr)
{
    std::wstring text;
    for (unsigned u : units) text.push_back(static_cast<wchar_t>(u));
    std::string out(capacity + 1, '#');
    size_t used = 0;
    const int all = log_text_append(&out[0], capacity, &used, text.c_str());
    if (fit) *fit = all;
    EXPECT_EQ('#', out[capacity]) << "written past the capacity";
    return out.substr(0, used);
}

struct LogRow {
    const char *name;
    std::vector<unsigned> units;
    std::string want;
};

class LogText : public ::testing::TestWithParam<LogRow> {};

TEST_P(LogText, EscapedAndInUtf8)
{
    EXPECT_EQ(GetParam().want, logged(GetParam().units));
}

const LogRow kRows[] = {
    {"Ascii", {'a', ' ', '/', 'S'}, "a /S"},
    {"LineBreaks", {'a', '\r', '\n', 'b'}, "a\\x0D\\x0Ab"},
    {"TabAndNul", {'\t', 1, 0x1F}, "\\x09\\x01\\x1F"},
    {"DeleteAndC1", {0x7F, 0x80, 0x9F, 0xA0}, "\\x7F\\x80\\x9F\xC2\xA0"},
    {"LineAndParagraphSeparators", {0x2028, 0x2029}, "\\u2028\\u2029"},
    {"Japanese", {0x65E5, 0x672C}, "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"SurrogatePair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    {"LoneHighSurrogate", {0xD83D, 'x'}, "\\uD83Dx"},
    {"LoneLowSurrogate", {0xDE00}, "\\uDE00"},
    {"BackslashesAsTheyAre", {'C', ':', '\\', 'x'}, "C:\\x"},
};
INSTANTIATE_TEST_SUITE_P(Rows, LogText, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<LogRow> &i) { return std::string(i.param.name); });

TEST(LogTextCapacity, StopsBeforeACharacterThatDoesNotFit)
{
    int fit = 1;
    // Three bytes of the first character fit; the fourth would start the second.
    EXPECT_EQ("\xE6\x97\xA5", logged({0x65E5, 0x672C}, 4, &fit));
    EXPECT_EQ(0, fit);
    EXPECT_EQ("a", logged({'a', '\n'}, 4, &fit));
    EXPECT_EQ(0, fit);
    EXPECT_EQ("a\\x0A", logged({'a', '\n'}, 5, &fit));
    EXPECT_EQ(1, fit);
}

}  // namespace
