// The bounded text helpers: they cut instead of overflowing, and say so.
#include <gtest/gtest.h>

#include <cwchar>

#include "bounded_text.h"

namespace {

TEST(BoundedText, CopyAppendFormat)
{
    wchar_t buf[8];
    EXPECT_EQ(1, text_copy(buf, 8, L"1234567"));
    EXPECT_STREQ(L"1234567", buf);
    EXPECT_EQ(0, text_copy(buf, 8, L"12345678"));
    EXPECT_STREQ(L"1234567", buf);
    EXPECT_EQ(1, text_copy(buf, 8, L"ab"));
    EXPECT_EQ(1, text_append(buf, 8, L"cde"));
    EXPECT_EQ(0, text_append(buf, 8, L"fghij"));
    EXPECT_STREQ(L"abcdefg", buf);

    wchar_t title[128];
    EXPECT_EQ(1, text_format(title, 128, L"%s %s", L"Lockmere##g(i version)", L"Setup Menu"));
    EXPECT_STREQ(L"Lockmere##g(i version) Setup Menu", title);
    EXPECT_EQ(1, text_format(title, 128, L"\"%s\" 100%%", L"C:\\t\\setup.exe"));
    EXPECT_STREQ(L"\"C:\\t\\setup.exe\" 100%", title);

    // A composed text longer than 127 characters is cut to 127, never past the buffer.
    wchar_t guarded[130];
    for (wchar_t &c : guarded) c = L'#';
    const std::wstring long_piece(100, L'x');
    EXPECT_EQ(0, text_format(guarded, 128, L"%s %s %s", long_piece.c_str(), L"Ver.5.1.2i", long_piece.c_str()));
    EXPECT_EQ(127u, std::wcslen(guarded));
    EXPECT_EQ(L'#', guarded[128]);
    EXPECT_EQ(L'#', guarded[129]);

    EXPECT_EQ(0, text_copy(buf, 0, L"x"));

    // A piece of a text: as many characters as asked for, or up to its end.
    EXPECT_EQ(1, text_copy(buf, 8, L"ab"));
    EXPECT_EQ(1, text_append_n(buf, 8, L"cdef", 2));
    EXPECT_STREQ(L"abcd", buf);
    EXPECT_EQ(1, text_append_n(buf, 8, L"e", 5));
    EXPECT_STREQ(L"abcde", buf);
    EXPECT_EQ(0, text_append_n(buf, 8, L"fghij", 4));
    EXPECT_STREQ(L"abcdefg", buf);
}

TEST(BoundedText, AppendToAnUnterminatedBufferTerminatesItAndRefuses)
{
    // Nothing may be read or written past the capacity, whatever the buffer held.
    wchar_t guarded[10];
    for (wchar_t &c : guarded) c = L'#';
    EXPECT_EQ(0, text_append(guarded, 8, L"x"));
    EXPECT_EQ(7u, std::wcslen(guarded));
    EXPECT_EQ(L'#', guarded[6]) << "the text itself is kept";
    EXPECT_EQ(L'#', guarded[8]);
    EXPECT_EQ(L'#', guarded[9]);
}

}  // namespace
