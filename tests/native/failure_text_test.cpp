// The failure box's text: the path broken into lines that fit, read left to right
// whatever it holds, the reason on its own line, and never a write past the buffer.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "failure_text.h"

namespace {

const wchar_t LRE = 0x202A, RLE = 0x202B, PDF = 0x202C, LRO = 0x202D, RLO = 0x202E;
const wchar_t LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069, RLM = 0x200F;
// With 16-bit wchar_t this character takes two elements, and a line break between them would spoil
// it.
const wchar_t HIGH = 0xD83D, LOW = 0xDE00;  // one character drawn: U+1F600
const wchar_t LRM = 0x200E;

// A font of our own: backslashes 4 pixels, the formatting characters and the low
// half of a surrogate pair nothing, its high half 10, every other character 7
// (the left-to-right mark too: it is measured as it is written).
long fake_width(void *, const wchar_t *text, size_t length)
{
    // Widths simply add up, so the limits in the cases can be worked out by hand: `C:\aaaa\` is 7
    // + 7 + 4 + 28 + 4 = 50.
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

// Any text measures 0, so a path stays on one line even at a limit of 1.
long no_width(void *, const wchar_t *, size_t) { return 0; }
// Counts every element, formatting characters too; with a limit of 0 nothing fits, and each
// character goes on its own line.
long one_each(void *, const wchar_t *, size_t length) { return (long)length; }

std::wstring text(wchar_t c) { return std::wstring(1, c); }

// Returns the finished text for a folder with the fixed reason `reason`, and expects the call to
// report 1, that is, nothing cut. Tests of cutting call failure_text themselves.
std::wstring failure(const std::wstring &folder, long max_width, long (*measure)(void *, const wchar_t *, size_t) = fake_width)
{
    const TextWidth width = {measure, nullptr};
    // FAILURE_PATH_ROOM covers the path with all that is added to it; the other 64 elements hold
    // the short reason and the terminator.
    wchar_t out[FAILURE_PATH_ROOM + 64];
    EXPECT_EQ(1, failure_text(out, sizeof out / sizeof out[0], folder.c_str(), L"reason", max_width, &width));
    return out;
}

TEST(FailureText, PathInLinesThatFitThenTheReason)
{
    // A line breaks after its last backslash that fits, else where the next character would not.
    // In the long name `C:\` stands alone although six d's would fit beside it (18 + 42 = 60);
    // then eight d's make 56 and a ninth would make 63. For the UNC path `\\serv` is 36 and one
    // more letter 43; breaking after the leading backslashes would leave them on a line by
    // themselves.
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
        {"a lone high surrogate is one character, the letter after it another", L"a" + text(HIGH) + L"bc", 17,
         L"a" + text(HIGH) + L"\nbc\nreason"},
        {"a lone high surrogate before a pair", L"a" + text(HIGH) + text(HIGH) + text(LOW), 17,
         L"a" + text(HIGH) + L"\n" + text(HIGH) + text(LOW) + L"\nreason"},
        {"a lone high surrogate ends the path", L"ab" + text(HIGH), 1000, L"ab" + text(HIGH) + L"\nreason"},
        {"a lone low surrogate is one character", L"a" + text(LOW) + L"bc", 7,
         L"a" + text(LOW) + L"\nb\nc\nreason"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A limit of 1 is the sign for no_width, so a new case that is to be measured by
        // fake_width needs another limit.
        EXPECT_EQ(c.want, failure(c.folder, c.max_width, c.max_width == 1 ? no_width : fake_width));
    }
}

TEST(FailureText, DirectionalFormattingInThePathReordersNothing)
{
    // Each opener gets its closer directly behind it, so it governs no text. Both measure 0 and
    // leave the breaks alone: in the second case the middle name is 25 wide, and adding the last
    // one (46) would pass 60.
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

// `path` with a left-to-right mark after each backslash.
std::wstring marked(const std::wstring &path)
{
    std::wstring out;
    for (wchar_t c : path) {
        out += c;
        // A backslash has no direction of its own: between two right-to-left names it would follow
        // them, and they would be drawn in swapped order. The mark puts a left-to-right character
        // between them.
        if (c == L'\\') out += LRM;
    }
    return out;
}

TEST(FailureText, RightToLeftNamesReadInStoredOrder)
{
    // One right-to-left letter anywhere marks every backslash of the path, the one after the drive
    // too; without one the path is unchanged. The cases sit on both sides of the range edges, such
    // as U+058F and U+0590, or U+08FF and U+0900.
    const struct {
        const char *what;
        std::wstring folder;
        bool marks;
    } cases[] = {
        {"Hebrew names", L"C:\\Users\\\u05D0\u05D1\u05D2\\\u05D3\u05D4\u05D5\\1\\2\\Temp\\", true},
        {"an Arabic letter", L"C:\\x\\\u0639\\", true},
        {"a Syriac letter", L"C:\\x\\\u0710\\", true},
        {"a Thaana letter", L"C:\\x\\\u0780\\", true},
        {"an NKo letter", L"C:\\x\\\u07CA\\", true},
        {"the first of the Hebrew block", L"C:\\\u0590\\", true},
        {"the last of Arabic Extended-A", L"C:\\\u08FF\\", true},
        {"a Hebrew presentation form", L"C:\\\uFB1D\\", true},
        {"the last Arabic presentation form", L"C:\\\uFEFC\\", true},
        {"a right-to-left mark in a name", L"C:\\a\u200Fb\\", true},
        {"Adlam, past the first plane (U+1E900)", L"C:\\" + text(0xD83A) + text(0xDD00) + L"\\", true},
        {"Phoenician (U+10900)", L"C:\\" + text(0xD802) + text(0xDD00) + L"\\", true},
        {"an ordinary path", L"C:\\Users\\abc\\Temp\\", false},
        {"Japanese names", L"C:\\\u30E6\u30FC\u30B6\\\u4E00\\", false},
        {"Armenian, just before Hebrew", L"C:\\\u058F\\", false},
        {"Devanagari, just after Arabic Extended-A", L"C:\\\u0900\\", false},
        {"a byte order mark after the presentation forms", L"C:\\\uFEFF\\", false},
        {"a pair before the right-to-left planes (U+107FF)", L"C:\\" + text(0xD801) + text(0xDFFF) + L"\\", false},
        {"a pair past them (U+1F600)", L"C:\\" + text(HIGH) + text(LOW) + L"\\", false},
        {"a lone high surrogate before a Hebrew letter counts the letter",
         L"C:\\" + text(HIGH) + L"\u05D0\\", true},
        {"an override closed, a right-to-left name marked", L"C:\\\u05D0" + text(RLO) + L"\\",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring want = c.marks ? marked(c.folder) : c.folder;
        // The closer goes in after the marks, directly behind the override. Only the first
        // override is handled, so a case may hold one at most.
        const size_t rlo = want.find(RLO);
        if (rlo != std::wstring::npos) want.insert(rlo + 1, 1, PDF);
        // The limit is far wider than any of these paths, so no break mixes with the marks.
        EXPECT_EQ(want + L"\nreason", failure(c.folder, 100000));
    }
}

TEST(FailureText, MarksAreMeasuredAndStayWithTheirBackslash)
{
    // Parentheses matter: braces would make a string of two characters, not four copies of a
    // letter.
    const std::wstring alef4(4, 0x05D0), bet4(4, 0x05D1);
    // In the last case `\\s\` with its three marks is 12 + 7 + 21 = 40 wide and just fills its
    // line. In the narrow one a backslash and its mark measure 11 against a limit of 5 and still
    // stay together.
    const struct {
        const char *what;
        std::wstring folder;
        long max_width;
        std::wstring want;
    } cases[] = {
        // C:\ + mark 25 pixels, each name with its backslash and mark 39: a line holds one of them.
        // Without the marks C:\ and the first name (50) would share a line.
        {"the lines fit with the marks counted", L"C:\\" + alef4 + L"\\" + bet4 + L"\\", 60,
         marked(L"C:\\") + L"\n" + marked(alef4 + L"\\") + L"\n" + marked(bet4 + L"\\") + L"\nreason"},
        {"narrower than any character: a backslash keeps its mark", std::wstring(1, 0x05D0) + L"\\" + text(0x05D1), 5,
         text(0x05D0) + L"\n" + marked(L"\\") + L"\n" + text(0x05D1) + L"\nreason"},
        {"a UNC path's leading backslashes stay with the name", L"\\\\s\\" + alef4, 40,
         marked(L"\\\\s\\") + L"\n" + alef4 + L"\nreason"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.want, failure(c.folder, c.max_width));
    }
}

TEST(FailureText, CutToTheBufferNeverPastIt)
{
    const TextWidth width = {fake_width, nullptr};
    // The calls are told of 8 elements at most; the rest are guards that must keep their #.
    wchar_t guarded[12];
    for (wchar_t &c : guarded) c = L'#';
    EXPECT_EQ(0, failure_text(guarded, 8, L"C:\\aaaa\\bbbb\\", L"reason", 40, &width));
    // Seven characters and the terminator fill the 8 elements: cut text is still terminated.
    EXPECT_EQ(7u, std::wcslen(guarded));
    for (int i = 8; i < 12; i++) EXPECT_EQ(L'#', guarded[i]) << i;
    // The first call overwrote the front, so the guards are set again before guarded[0] is
    // checked.
    for (wchar_t &c : guarded) c = L'#';
    EXPECT_EQ(0, failure_text(guarded, 0, L"C:\\", L"reason", 40, &width));
    EXPECT_EQ(L'#', guarded[0]) << "a capacity of 0 is not written at all";

    // A path past MAX_PATH whose last mark does not fit the path's room: said so.
    const std::wstring beyond = std::wstring(2, 0x05D0) + std::wstring((FAILURE_PATH_ROOM - 2) / 2, L'\\');
    // Twice the path's room, so the whole text would fit here, and the 0 comes from the limit on
    // the path alone.
    std::wstring out(2 * FAILURE_PATH_ROOM, L'#');
    EXPECT_EQ(0, failure_text(&out[0], out.size(), beyond.c_str(), L"reason", 1000, &width));
}

TEST(FailureText, TheLongestPathFitsItsRoom)
{
    // 259 characters, each an override and each on a line of its own: the most that
    // the box adds to a path shorter than MAX_PATH, in FAILURE_PATH_ROOM beside the reason.
    const std::wstring folder(259, RLO), reason(1023, L'r');
    const TextWidth width = {one_each, nullptr};
    // Exactly the path's room, the reason and a terminator, with nothing to spare.
    std::wstring out(FAILURE_PATH_ROOM + reason.size() + 1, L'#');
    EXPECT_EQ(1, failure_text(&out[0], out.size(), folder.c_str(), reason.c_str(), 0, &width));
    // Each override becomes three elements, itself, its closer and a line break: 777, and 1800
    // with the reason. The last break is the one before the reason.
    EXPECT_EQ(259u * 3 + reason.size(), std::wcslen(out.c_str()));

    // A right-to-left letter and 258 backslashes, each with its mark and its line.
    const std::wstring rtl = text(0x05D0) + std::wstring(258, L'\\');
    std::wstring marks(FAILURE_PATH_ROOM + reason.size() + 1, L'#');
    EXPECT_EQ(1, failure_text(&marks[0], marks.size(), rtl.c_str(), reason.c_str(), 0, &width));
    // The letter and its break are 2, each backslash with its mark and break 3: 776, one less than
    // the overrides need.
    EXPECT_EQ(2 + 258u * 3 + reason.size(), std::wcslen(marks.c_str()));
}

}  // namespace
