// Fills the new, still hidden menu: icon, themed background, title, captions,
// and its place in the middle of the screen.
#include "menu.h"

#include "bounded_text.h"
#include "centre.h"
#include "instance.h"
#include "resource_ids.h"
#include "system_library.h"

enum { PIECE_CAPACITY = 128, TEXT_CAPACITY = 1024 };


// The text of `id` in the user's language, cut to `capacity`; empty when missing.
static void load_text(wchar_t *buffer, int capacity, UINT id)
{
    buffer[0] = 0;
    LoadStringW(GetModuleHandleW(NULL), id, buffer, capacity);  // count not used
}

// uxtheme.dll comes from the system folder only: an elevated launcher started
// from a download folder must not load a copy lying beside it.
static void enable_theme_texture(HWND window)
{
    typedef HRESULT(WINAPI * EnableThemeDialogTextureFn)(HWND, DWORD);
    static EnableThemeDialogTextureFn enable;
    static int loaded;
    if (!loaded) {
        loaded = 1;
        HMODULE uxtheme = load_system_library(L"uxtheme.dll");
        if (uxtheme) enable = (EnableThemeDialogTextureFn)(void *)GetProcAddress(uxtheme, "EnableThemeDialogTexture");
    }
    if (enable) enable(window, 6 /* ETDT_ENABLETAB */);  // result not used
}

void set_item_text(HWND dialog, int control, UINT string_id)
{
    HWND item = GetDlgItem(dialog, control);
    wchar_t text[TEXT_CAPACITY];
    load_text(text, TEXT_CAPACITY, string_id);
    SetWindowTextW(item, text);
}

RECT centred_on(const RECT *window, HWND reference)
{
    RECT ref, desk;
    GetWindowRect(reference, &ref);
    GetWindowRect(GetDesktopWindow(), &desk);
    CentreRect w = {window->left, window->top, window->right, window->bottom};
    const CentreRect r = {ref.left, ref.top, ref.right, ref.bottom};
    const CentreRect d = {desk.left, desk.top, desk.right, desk.bottom};
    centre_rect(&w, &r, &d);
    const RECT placed = {(LONG)w.left, (LONG)w.top, (LONG)w.right, (LONG)w.bottom};
    return placed;
}

void centre_window(HWND window)
{
    HWND reference = GetParent(window);
    if (!reference) reference = GetDesktopWindow();
    RECT win;
    GetWindowRect(window, &win);
    const RECT placed = centred_on(&win, reference);
    SetWindowPos(window, HWND_TOP, placed.left, placed.top, 0, 0, SWP_NOSIZE);
}

INT_PTR init_setup_menu(HWND menu)
{
    HICON icon = LoadIconW(g_instance, MAKEINTRESOURCEW(IDI_SETUP_MENU));
    SendMessageW(menu, WM_SETICON, ICON_BIG, (LPARAM)icon);
    SendMessageW(menu, WM_SETICON, ICON_SMALL, (LPARAM)icon);

    if (is_xp_or_later()) enable_theme_texture(menu);

    wchar_t title_piece[PIECE_CAPACITY];
    wchar_t title[PIECE_CAPACITY];
    load_text(title_piece, PIECE_CAPACITY, IDS_EDITION_TITLE);
    // On the stack: needed only while the menu is filled, and no other thread shares them.
    wchar_t text[TEXT_CAPACITY], second_text[TEXT_CAPACITY];
    load_text(text, TEXT_CAPACITY, IDS_SETUP_MENU);
    text_format(title, PIECE_CAPACITY, L"%s %s", title_piece, text);  // a longer title is cut
    SetWindowTextW(menu, title);

    HWND install_main = GetDlgItem(menu, IDC_INSTALL_MAIN);
    wchar_t caption_piece[PIECE_CAPACITY];
    wchar_t caption[PIECE_CAPACITY];
    load_text(caption_piece, PIECE_CAPACITY, IDS_EDITION_NAME);
    load_text(second_text, TEXT_CAPACITY, IDS_INSTALLATION);
    load_text(text, TEXT_CAPACITY, IDS_VERSION_VARIANT);
    text_format(caption, PIECE_CAPACITY, L"%s %s %s", caption_piece, text, second_text);
    SetWindowTextW(install_main, caption);

    set_item_text(menu, IDC_INSTALL_SERVICE, IDS_SERVICE_BUTTON);
    set_item_text(menu, IDC_DESC_MAIN, IDS_MAIN_DESC);
    set_item_text(menu, IDC_DESC_SERVICE, IDS_SERVICE_DESC);
    set_item_text(menu, IDC_NOTE, IDS_NOTE);
    set_item_text(menu, IDOK, IDS_EXIT);
    set_item_text(menu, IDC_DETAIL_MAIN, IDS_DETAIL);
    set_item_text(menu, IDC_DETAIL_SERVICE, IDS_DETAIL);

    centre_window(menu);
    return 1;
}
