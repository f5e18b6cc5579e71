// Loads the menu's dialog template into a writable block and, on Windows newer
// than 6.1, gives it the system's message font face.
#include "menu.h"

#include <string.h>

#include "bounded_text.h"
#include "resource_ids.h"
#include "template_edit.h"

// NONCLIENTMETRICSW with iPaddedBorderWidth (WINVER 0x0600): the size Windows
// Vista and later expect.
enum { NONCLIENTMETRICS_SIZE = sizeof(NONCLIENTMETRICSW) };

int get_message_font(wchar_t *face)
{
    NONCLIENTMETRICSW metrics;
    ZeroMemory(&metrics, sizeof metrics);
    metrics.cbSize = NONCLIENTMETRICS_SIZE;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, NONCLIENTMETRICS_SIZE, &metrics, 0)) return 0;
    text_copy(face, 128, metrics.lfMessageFont.lfFaceName);
    return 1;
}

HGLOBAL prepare_menu_template(HINSTANCE instance)
{
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDD_SETUP_MENU), (LPCWSTR)RT_DIALOG);
    if (!found) return NULL;
    const DWORD stored = SizeofResource(instance, found);
    HGLOBAL loaded = LoadResource(instance, found);
    const void *bytes = loaded ? LockResource(loaded) : NULL;
    if (!bytes || stored == 0) {
        if (loaded) FreeResource(loaded);
        return NULL;
    }

    HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, stored + TEMPLATE_SPARE_BYTES);
    if (block) {
        void *copy = GlobalLock(block);
        memcpy(copy, bytes, stored);
        GlobalUnlock(block);
    }
    FreeResource(loaded);
    if (!block) return NULL;

    if (!is_newer_than_6_1()) return block;

    wchar_t face[128];
    if (!get_message_font(face)) return block;

    uint8_t *tpl = (uint8_t *)GlobalLock(block);
    set_template_face(tpl, stored, (const uint16_t *)face);
    GlobalUnlock(block);
    return block;
}
