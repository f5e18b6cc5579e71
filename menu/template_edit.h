// The byte edit of a dialog template: the face name of its font block exchanged
// in place, the item array moved to its new 4-byte boundary. Plain bytes only.
#ifndef LOCKMERE_MENU_TEMPLATE_EDIT_H
#define LOCKMERE_MENU_TEMPLATE_EDIT_H

#include <stddef.h>
#include <stdint.h>

// Room behind the stored template into which the edit may grow it.
enum { TEMPLATE_SPARE_BYTES = 64, TEMPLATE_FACE_MAX = 31 };

// The first byte after the title: the font block's first byte when there is one.
const uint8_t *find_font_block(const uint8_t *tpl);

// Puts `face` (UTF-16, zero-terminated) into the font block of the template of
// `stored_size` bytes at the start of `block`, which holds TEMPLATE_SPARE_BYTES
// more. A face of 32 or more units, or a template without a font block, leaves
// the block as it is. Returns 1 when the face was written.
int set_template_face(uint8_t *block, size_t stored_size, const uint16_t *face);

#endif
