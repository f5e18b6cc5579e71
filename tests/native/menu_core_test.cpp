// The template byte edit and the centring arithmetic, on plain bytes and numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "centre.h"
#include "template_edit.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void w16(Bytes &t, unsigned v) { t.push_back(v & 255); t.push_back((v >> 8) & 255); }
void w32(Bytes &t, unsigned v) { w16(t, v & 0xFFFF); w16(t, v >> 16); }
void wstr(Bytes &t, const std::u16string &s) { for (char16_t c : s) w16(t, c); w16(t, 0); }
void align(Bytes &t) { while (t.size() % 4) t.push_back(0); }
unsigned r16(const Bytes &t, size_t at) { return t[at] | t[at + 1] << 8; }

struct Shape {
    bool extended = true;
    bool set_font = true;
    std::u16string menu;       // empty: none; u"#5": ordinal 5
    std::u16string cls;
    std::u16string title = u"Dialog";
    std::u16string face = u"MS Shell Dlg";
    int items = 11;
};

void element(Bytes &t, const std::u16string &e)
{
    if (e.empty()) w16(t, 0);
    else if (e[0] == u'#') { w16(t, 0xFFFF); w16(t, e[1] - u'0'); }
    else wstr(t, e);
}

// A template of the given shape; each item is a 24-byte record whose bytes count up,
// so a moved or damaged item array shows.
Bytes build(const Shape &s, size_t *items_at)
{
    Bytes t;
    const unsigned style = 0x80C80088u | (s.set_font ? 0x40 : 0);
    if (s.extended) {
        w16(t, 1); w16(t, 0xFFFF); w32(t, 0); w32(t, 0); w32(t, style); w16(t, s.items);
    } else {
        w32(t, style); w32(t, 0); w16(t, s.items);
    }
    w16(t, 0); w16(t, 0); w16(t, 394); w16(t, 206);
    element(t, s.menu);
    element(t, s.cls);
    wstr(t, s.title);
    if (s.set_font) {
        w16(t, 9);
        if (s.extended) { w16(t, 400); t.push_back(0); t.push_back(1); }
        wstr(t, s.face);
    }
    align(t);
    *items_at = t.size();
    for (int i = 0; i < s.items * 24; i++) t.push_back(static_cast<uint8_t>(0x30 + i % 200));
    return t;
}

std::u16string face_at(const Bytes &b, size_t at)
{
    std::u16string s;
    for (; r16(b, at); at += 2) s.push_back(static_cast<char16_t>(r16(b, at)));
    return s;
}

struct Edited {
    int result;
    Bytes block;
};

Edited edit(const Bytes &tpl, const std::u16string &face)
{
    Edited e{0, tpl};
    e.block.resize(tpl.size() + TEMPLATE_SPARE_BYTES, 0);
    std::vector<uint16_t> f(face.begin(), face.end());
    f.push_back(0);
    e.result = set_template_face(e.block.data(), tpl.size(), f.data());
    return e;
}

TEST(TemplateEdit, FontBlockIsFoundPastMenuClassAndTitle)
{
    struct Case { Shape shape; size_t font_at; };
    Shape ordinals;
    ordinals.menu = u"#5";
    ordinals.cls = u"#7";
    Shape named;
    named.menu = u"MENU";
    named.cls = u"MyClass";
    Shape plain;
    plain.extended = false;
    const Case cases[] = {{Shape(), 26 + 2 + 2 + 14}, {ordinals, 26 + 4 + 4 + 14},
                          {named, 26 + 10 + 16 + 14}, {plain, 18 + 2 + 2 + 14}};
    for (const Case &c : cases) {
        size_t items;
        Bytes t = build(c.shape, &items);
        EXPECT_EQ(c.font_at, static_cast<size_t>(find_font_block(t.data()) - t.data()));
    }
}

TEST(TemplateEdit, FaceOfEachLengthOnTheShippedShape)
{
    // The shipped menu: 516 bytes, font block at 44, items from 76.
    struct Case { size_t face_len; size_t items_to; };
    const Case cases[] = {{8, 68}, {12, 76}, {18, 88}, {31, 116}};
    for (const Case &c : cases) {
        SCOPED_TRACE("face of " + std::to_string(c.face_len));
        size_t items;
        const Bytes t = build(Shape(), &items);
        ASSERT_EQ(76u, items);
        ASSERT_EQ(76u + 11 * 24, t.size());
        const std::u16string face(c.face_len, u'F');
        Edited e = edit(t, face);
        EXPECT_EQ(1, e.result);
        EXPECT_EQ(face, face_at(e.block, 50));
        EXPECT_EQ(9u, r16(e.block, 44));
        EXPECT_EQ(400u, r16(e.block, 46));
        EXPECT_EQ(0, e.block[48]);
        EXPECT_EQ(1, e.block[49]);
        EXPECT_TRUE(std::equal(t.begin() + 76, t.end(), e.block.begin() + c.items_to)) << "item array not at " << c.items_to;
        if (c.items_to < 76) {
            // Shrunk: the bytes past the new end keep their earlier contents.
            EXPECT_TRUE(std::equal(t.end() - (76 - c.items_to), t.end(), e.block.end() - TEMPLATE_SPARE_BYTES - (76 - c.items_to)));
        }
        const size_t end = c.items_to + 11 * 24;
        EXPECT_TRUE(std::all_of(e.block.begin() + std::max(end, t.size()), e.block.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(TemplateEdit, ShippedBytesWithAnEightCharacterFace)
{
    // The figures of the real template: items move from 76 to 68, 440 bytes end at 507,
    // bytes 508-515 keep what they held, 516-579 stay zero.
    size_t items;
    const Bytes t = build(Shape(), &items);
    Bytes real(516);
    std::memcpy(real.data(), t.data(), 76);
    for (size_t i = 76; i < 516; i++) real[i] = static_cast<uint8_t>(i * 13);
    Edited e = edit(real, u"Segoe UI");
    ASSERT_EQ(1, e.result);
    EXPECT_EQ(580u, e.block.size());
    EXPECT_TRUE(std::equal(real.begin() + 76, real.end(), e.block.begin() + 68));
    EXPECT_TRUE(std::equal(real.begin() + 508, real.end(), e.block.begin() + 508));
    EXPECT_TRUE(std::all_of(e.block.begin() + 516, e.block.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(u"Segoe UI", face_at(e.block, 50));
}

TEST(TemplateEdit, EmptyStoredFaceTakesThirtyOneCharactersAtEveryAlignment)
{
    for (int title_len = 0; title_len < 4; title_len++) {
        Shape s;
        s.face = u"";
        s.title = std::u16string(title_len, u'T');
        size_t items;
        const Bytes t = build(s, &items);
        const std::u16string face(31, u'x');
        Edited e = edit(t, face);
        ASSERT_EQ(1, e.result) << "title of " << title_len;
        const size_t font_at = static_cast<size_t>(find_font_block(e.block.data()) - e.block.data());
        const size_t new_items = (font_at + 6 + 64 + 3) & ~size_t(3);
        EXPECT_LE(new_items + (t.size() - items), t.size() + TEMPLATE_SPARE_BYTES);
        EXPECT_TRUE(std::equal(t.begin() + items, t.end(), e.block.begin() + new_items));
        EXPECT_EQ(face, face_at(e.block, font_at + 6));
    }
}

TEST(TemplateEdit, LeftAsItIs)
{
    struct Case { const char *what; Shape shape; std::u16string face; int result; };
    Shape no_font;
    no_font.set_font = false;
    Shape no_items;
    no_items.items = 0;
    const Case cases[] = {
        {"face of 32 characters", Shape(), std::u16string(32, u'x'), 0},
        {"no font block", no_font, u"Segoe UI", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        size_t items;
        const Bytes t = build(c.shape, &items);
        Edited e = edit(t, c.face);
        EXPECT_EQ(c.result, e.result);
        EXPECT_TRUE(std::equal(t.begin(), t.end(), e.block.begin()));
        EXPECT_TRUE(std::all_of(e.block.begin() + t.size(), e.block.end(), [](uint8_t b) { return b == 0; }));
    }

    // No items: only the name is written, nothing moves even though the size changes.
    size_t items;
    Bytes t = build(no_items, &items);
    t.resize(t.size() + 8, 0xEE);  // bytes behind the font block that must not move
    Edited e = edit(t, u"Segoe UI");
    EXPECT_EQ(1, e.result);
    EXPECT_EQ(u"Segoe UI", face_at(e.block, 50));
    EXPECT_TRUE(std::equal(t.begin() + 68, t.end(), e.block.begin() + 68));
}

TEST(TemplateEdit, PlainForm)
{
    Shape s;
    s.extended = false;
    size_t items;
    const Bytes t = build(s, &items);
    const size_t font_at = 18 + 2 + 2 + 14;
    ASSERT_EQ(font_at + 2 + 26, items);
    Edited e = edit(t, u"Tahoma");
    EXPECT_EQ(1, e.result);
    EXPECT_EQ(9u, r16(e.block, font_at));
    EXPECT_EQ(u"Tahoma", face_at(e.block, font_at + 2));
    const size_t new_items = (font_at + 2 + 14 + 3) & ~size_t(3);
    EXPECT_TRUE(std::equal(t.begin() + items, t.end(), e.block.begin() + new_items));
}

TEST(Centre, Arithmetic)
{
    struct Case { const char *what; CentreRect w, ref, desk, want; };
    const Case cases[] = {
        {"odd differences truncate toward zero", {0, 0, 401, 301}, {0, 0, 1024, 768}, {0, 0, 1024, 768}, {311, 233, 712, 534}},
        {"reference off the origin", {5, 5, 105, 55}, {100, 200, 301, 301}, {0, 0, 1024, 768}, {150, 225, 250, 275}},
        {"1025 wide on a 1024 desktop", {0, 0, 1025, 100}, {0, 0, 1024, 768}, {0, 0, 1024, 768}, {0, 334, 1025, 434}},
        {"larger than the desktop both ways", {0, 0, 1300, 900}, {0, 0, 1024, 768}, {0, 0, 1024, 768}, {0, 0, 1300, 900}},
        {"pushed back inside from the right", {0, 0, 200, 100}, {900, 0, 1100, 100}, {0, 0, 1024, 768}, {824, 0, 1024, 100}},
        {"negative difference of -5", {0, 0, 105, 105}, {0, 0, 100, 100}, {-50, -50, 1024, 768}, {-2, -2, 103, 103}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CentreRect w = c.w;
        centre_rect(&w, &c.ref, &c.desk);
        EXPECT_EQ(c.want.left, w.left);
        EXPECT_EQ(c.want.top, w.top);
        EXPECT_EQ(c.want.right, w.right);
        EXPECT_EQ(c.want.bottom, w.bottom);
    }
}

}  // namespace
