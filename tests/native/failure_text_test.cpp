// The failure box's text: the path broken into lines that fit, read left to right
// whatever it holds, the reason on its own line, and never a write past the buffer.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "failure_text.h"

namespace {

const wchar_t LRE = 0x202A, RLE = 0x202B, PDF = 0x202C, LRO = 0x202D, RLO = 0x202E;
const wchar_t LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069, RLM = 0x200F;
const wchar_t HIGH = 0xD83D, LOW = 0xDE00;  // one character drawn: U+1F600

// A font of our own: backslashes 4 pixels, the formatting characters and the low
// half of a surrogate pair nothing, its high half 10, every other character 7.
long fake_width(void *, const wchar_t *text, size_t length)
{
    long w = 0;
    for (size_t i = 0; i < length; i++) {
        const wchar_t c = text[i];
        if (c == L'\\') w += 4;
        else if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == LOW) w += 0;
        else if (c == HIGH) w += 10;
        else w += 7;
    }
    return w;
}

long no_width(void *, const wchar_t *, size_t) { return 0; }
long one_each(void *, const wchar_t *, size_t length) { return (long)length; }

std::wstring text(wchar_t c) { return std::wstring(1, c); }

std::wstring failure(const std::wstring &folder, long max_width, long (*measure)(void *, const wchar_t *, size_t) = fake_width)
{
    const TextWidth width = {measure, nullptr};
    wchar_t out[FAILURE_PATH_ROOM + 64];
    EXPECT_EQ(1, failure_text(out, sizeof out / sizeof out[0], folder.c_str(), L"reason", max_width, &width));
    return out;
}

TEST(FailureText, PathInLinesThatFitThenTheReason)
{
    const struct {
        const char *what;
        std::wstring folder;
        long max_width;
        std::wstring want;
    } cases[] = {
        {"no folder: the reason alone", L"", 60, L"reason"},
        {"a path that fits: one line", L"C:\\Temp\\", 1000, L"C:\\Temp\\\nreason"},
        {"exactly as wide as a line", L"C:\\aaaa\\", 50, L"C:\\aaaa\\\nreason"},
        {"broken after the last backslash that fits", L"C:\\aaaa\\bbbb\\cccc\\", 60,
         L"C:\\aaaa\\\nbbbb\\\ncccc\\\nreason"},
        {"a name longer than a line: cut where it stops fitting", L"C:\\dddddddddddddddddddd", 60,
         L"C:\\\ndddddddd\ndddddddd\ndddd\nreason"},
        {"a UNC path's leading backslashes stay with the name", L"\\\\serverserver\\s", 40,
         L"\\\\serv\nerser\nver\\s\nreason"},
        {"a surrogate pair is never split", L"ab" + text(HIGH) + text(LOW) + L"cd", 17,
         L"ab\n" + text(HIGH) + text(LOW) + L"c\nd\nreason"},
        {"narrower than any character: one a line, the pair whole", L"ab" + text(HIGH) + text(LOW) + L"c", 5,
         L"a\nb\n" + text(HIGH) + text(LOW) + L"\nc\nreason"},
        {"no width known: all on one line", L"C:\\aaaa\\bbbb\\", 1, L"C:\\aaaa\\bbbb\\\nreason"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.want, failure(c.folder, c.max_width, c.max_width == 1 ? no_width : fake_width));
    }
}

TEST(FailureText, DirectionalFormattingInThePathReordersNothing)
{
    const struct {
        const char *what;
        std::wstring folder;
        long max_width;
        std::wstring want;
    } cases[] = {
        {"an override in a name is closed where it opens, and nothing else is added",
         L"C:\\x\\abc" + text(RLO) + L"exe.txt\\", 1000,
         L"C:\\x\\abc" + text(RLO) + text(PDF) + L"exe.txt\\\nreason"},
        {"on whichever line it falls", L"C:\\aaaa\\b" + text(RLO) + L"bb\\cccccc\\", 60,
         L"C:\\aaaa\\\nb" + text(RLO) + text(PDF) + L"bb\\\ncccccc\\\nreason"},
        {"embeddings and overrides closed by PDF, isolates by PDI",
         std::wstring{LRE, RLE, LRO, RLO, LRI, RLI, FSI}, 1000,
         std::wstring{LRE, PDF, RLE, PDF, LRO, PDF, RLO, PDF, LRI, PDI, RLI, PDI, FSI, PDI} + L"\nreason"},
        {"closers and marks open nothing: left as they are", L"a" + text(PDF) + L"b" + text(PDI) + L"c" + text(RLM),
         1000, L"a" + text(PDF) + L"b" + text(PDI) + L"c" + text(RLM) + L"\nreason"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.want, failure(c.folder, c.max_width));
    }
}

TEST(FailureText, CutToTheBufferNeverPastIt)
{
    const TextWidth width = {fake_width, nullptr};
    wchar_t guarded[12];
    for (wchar_t &c : guarded) c = L'#';
    EXPECT_EQ(0, failure_text(guarded, 8, L"C:\\aaaa\\bbbb\\", L"reason", 40, &width));
    EXPECT_EQ(7u, std::wcslen(guarded));
    for (int i = 8; i < 12; i++) EXPECT_EQ(L'#', guarded[i]) << i;
    for (wchar_t &c : guarded) c = L'#';
    EXPECT_EQ(0, failure_text(guarded, 0, L"C:\\", L"reason", 40, &width));
    EXPECT_EQ(L'#', guarded[0]) << "a capacity of 0 is not written at all";
}

TEST(FailureText, TheLongestPathFitsItsRoom)
{
    // 259 characters, each an override and each on a line of its own: the most that
    // the box adds to a path shorter than MAX_PATH, in FAILURE_PATH_ROOM beside the reason.
    const std::wstring folder(259, RLO), reason(1023, L'r');
    const TextWidth width = {one_each, nullptr};
    std::wstring out(FAILURE_PATH_ROOM + reason.size() + 1, L'#');
    EXPECT_EQ(1, failure_text(&out[0], out.size(), folder.c_str(), reason.c_str(), 0, &width));
    EXPECT_EQ(259u * 3 + reason.size(), std::wcslen(out.c_str()));
}

}  // namespace
