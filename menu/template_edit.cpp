#include "template_edit.h"

#include <string.h>

enum { DS_SETFONT_STYLE = 0x40 };

static uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t rd32(const uint8_t *p) { return (uint32_t)rd16(p) | (uint32_t)rd16(p + 2) << 16; }
static size_t align4(size_t n) { return (n + 3) & ~(size_t)3; }

static int is_extended(const uint8_t *tpl) { return rd16(tpl + 2) == 0xFFFF; }

// A menu or class element: 0xFFFF and an ordinal, or a zero-terminated string.
static const uint8_t *skip_element(const uint8_t *p)
{
    if (rd16(p) == 0xFFFF) return p + 4;
    while (rd16(p)) p += 2;
    return p + 2;
}

const uint8_t *find_font_block(const uint8_t *tpl)
{
    const uint8_t *p = tpl + (is_extended(tpl) ? 26 : 18);
    p = skip_element(p);  // menu
    p = skip_element(p);  // window class
    while (rd16(p)) p += 2;  // title
    return p + 2;
}

int set_template_face(uint8_t *block, size_t stored_size, const uint16_t *face)
{
    const int ext = is_extended(block);
    // Without a font block there is nothing to exchange; inserting one would leave
    // the point size and weight undefined.
    if (!(rd32(block + (ext ? 12 : 0)) & DS_SETFONT_STYLE)) return 0;

    size_t len = 0;
    while (face[len]) len++;
    if (len > TEMPLATE_FACE_MAX) return 0;

    const size_t face_offset = ext ? 6 : 2;
    const size_t font_at = (size_t)(find_font_block(block) - block);
    if (font_at + face_offset >= stored_size) return 0;

    size_t old_len = 0;
    while (font_at + face_offset + 2 * old_len + 2 <= stored_size && rd16(block + font_at + face_offset + 2 * old_len))
        old_len++;
    if (font_at + face_offset + 2 * old_len + 2 > stored_size) return 0;  // face without its terminator

    const size_t old_size = face_offset + 2 * old_len + 2;
    const size_t new_size = face_offset + 2 * len + 2;
    const size_t old_items = align4(font_at + old_size);
    const size_t new_items = align4(font_at + new_size);
    const size_t capacity = stored_size + TEMPLATE_SPARE_BYTES;
    const uint16_t count = rd16(block + (ext ? 16 : 8));
    const int move = new_size != old_size && count != 0 && old_items < stored_size;
    if (move && new_items + (stored_size - old_items) > capacity) return 0;
    if (font_at + new_size > capacity) return 0;

    if (move) memmove(block + new_items, block + old_items, stored_size - old_items);
    uint8_t *name = block + font_at + face_offset;
    for (size_t i = 0; i <= len; i++) {
        name[2 * i] = (uint8_t)(face[i] & 0xFF);
        name[2 * i + 1] = (uint8_t)(face[i] >> 8);
    }
    return 1;
}
