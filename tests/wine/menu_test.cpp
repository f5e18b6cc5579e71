// Menu presentation in-process, under Wine set to one Windows version: the
// prepared template block, and the menu that init_setup_menu fills. The test
// program carries the launcher's own resources (template, strings, icon, manifest).
//   menu_tests.exe win2k|winxp|win7|win8|win10 [gtest options]
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iat_hook.h"
#include "instance.h"
#include "menu.h"
#include "resource_ids.h"

namespace {

std::string g_version;

struct Reported { DWORD major, minor; };

Reported reported()
{
    OSVERSIONINFOW v = {};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExW(&v);
    return {v.dwMajorVersion, v.dwMinorVersion};
}

TEST(MenuVersion, ReportedVersionIsTheOneTheTestIsFor)
{
    const Reported r = reported();
    const std::string got = std::to_string(r.major) + "." + std::to_string(r.minor);
    // Wine set to Windows 10 reports 6.2 to a program whose manifest names no systems.
    const struct { const char *version, *reported, *also; } table[] = {
        {"win2k", "5.0", "5.0"}, {"winxp", "5.1", "5.1"}, {"win7", "6.1", "6.1"},
        {"win8", "6.2", "6.2"},  {"win10", "6.2", "10.0"}};
    for (const auto &row : table) {
        if (g_version == row.version) {
            EXPECT_TRUE(got == row.reported || got == row.also) << got;
        }
    }
    EXPECT_EQ(g_version != "win2k", is_xp_or_later());
    EXPECT_EQ(g_version == "win8" || g_version == "win10", is_newer_than_6_1());
}

std::vector<unsigned char> stored_template()
{
    HRSRC r = FindResourceW(NULL, MAKEINTRESOURCEW(IDD_SETUP_MENU), (LPCWSTR)RT_DIALOG);
    const unsigned char *p = static_cast<const unsigned char *>(LockResource(LoadResource(NULL, r)));
    return std::vector<unsigned char>(p, p + SizeofResource(NULL, r));
}

std::wstring face_at(const unsigned char *p)
{
    std::wstring s;
    for (; p[0] | p[1]; p += 2) s.push_back(static_cast<wchar_t>(p[0] | p[1] << 8));
    return s;
}

TEST(MenuTemplate, BlockForThisVersion)
{
    const std::vector<unsigned char> stored = stored_template();
    ASSERT_EQ(516u, stored.size());
    HGLOBAL block = prepare_menu_template(GetModuleHandleW(NULL));
    ASSERT_NE(nullptr, block);
    ASSERT_EQ(580u, GlobalSize(block));
    const unsigned char *b = static_cast<const unsigned char *>(GlobalLock(block));
    wchar_t face[128] = {0};
    ASSERT_EQ(1, get_message_font(face));
    if (g_version == "win8" || g_version == "win10") {
        // The message font's face in place of the stored one; sizes and weight kept.
        EXPECT_EQ(std::wstring(face), face_at(b + 50));
        EXPECT_EQ(9, b[44]);
        EXPECT_EQ(400, b[46] | b[47] << 8);
        const size_t items = (50 + 2 * wcslen(face) + 2 + 3) & ~size_t(3);
        EXPECT_EQ(0, std::memcmp(b + items, stored.data() + 76, 440)) << "item array not at " << items;
    } else {
        EXPECT_EQ(0, std::memcmp(b, stored.data(), 516));
        for (int i = 516; i < 580; i++) EXPECT_EQ(0, b[i]) << "spare byte " << i;
        EXPECT_EQ(L"MS Shell Dlg", face_at(b + 50));
    }
    GlobalUnlock(block);
    GlobalFree(block);
}

// Wine loads uxtheme for its own controls, so whether the launcher calls into it is
// seen at the call itself: EnableThemeDialogTexture is patched to jump here.
// Wine makes such calls of its own for its controls; only the launcher's call, on the
// menu window with ETDT_ENABLETAB, counts.
int g_theme_calls;

HRESULT WINAPI counting_enable_theme(HWND window, DWORD flags)
{
    if (flags == 6 /* ETDT_ENABLETAB */ && GetParent(window) == NULL) g_theme_calls++;
    return S_OK;
}

bool patch_enable_theme()
{
    wchar_t path[MAX_PATH];
    GetSystemDirectoryW(path, MAX_PATH);
    wcscat(path, L"\\uxtheme.dll");
    HMODULE uxtheme = LoadLibraryW(path);
    unsigned char *target = uxtheme ? (unsigned char *)(void *)GetProcAddress(uxtheme, "EnableThemeDialogTexture") : NULL;
    DWORD old;
    if (!target || !VirtualProtect(target, 5, PAGE_EXECUTE_READWRITE, &old)) return false;
    const INT32 rel = (INT32)((unsigned char *)(void *)counting_enable_theme - (target + 5));
    target[0] = 0xE9;  // jmp rel32
    memcpy(target + 1, &rel, 4);
    VirtualProtect(target, 5, old, &old);
    FlushInstructionCache(GetCurrentProcess(), target, 5);
    return true;
}

// What the menu asks LoadLibraryW for, through the test program's import table.
typedef HMODULE(WINAPI *LoadLibraryWFn)(LPCWSTR);
LoadLibraryWFn g_real_load_library;
std::vector<std::wstring> g_loaded;

HMODULE WINAPI recording_load_library(LPCWSTR name)
{
    g_loaded.push_back(name);
    return g_real_load_library(name);
}

INT_PTR CALLBACK test_proc(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) return init_setup_menu(window);
    return 0;
}

TEST(MenuInit, ThemeOnlyFromXpOnAndTheMenuCentred)
{
    ASSERT_TRUE(patch_enable_theme());
    HGLOBAL block = prepare_menu_template(g_instance);
    ASSERT_NE(nullptr, block);
    g_real_load_library = (LoadLibraryWFn)hook_import("kernel32.dll", "LoadLibraryW", (void *)recording_load_library);
    ASSERT_NE(nullptr, g_real_load_library);
    HWND menu = CreateDialogIndirectParamW(g_instance, (LPCDLGTEMPLATEW)GlobalLock(block), NULL, test_proc, 0);
    hook_import("kernel32.dll", "LoadLibraryW", (void *)g_real_load_library);
    GlobalUnlock(block);
    GlobalFree(block);
    ASSERT_NE(nullptr, menu);

    EXPECT_EQ(g_version == "win2k" ? 0 : 1, g_theme_calls) << "themed background calls on the menu";
    // uxtheme by the system folder's full path only, never by bare name.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::vector<std::wstring> want;
    if (g_version != "win2k") want.push_back(std::wstring(system) + L"\\uxtheme.dll");
    for (const std::wstring &name : g_loaded) printf("  LoadLibraryW: %ls\n", name.c_str());
    EXPECT_TRUE(want == g_loaded) << g_loaded.size() << " libraries asked for (the LoadLibraryW lines above)";

    HICON big = (HICON)SendMessageW(menu, WM_GETICON, ICON_BIG, 0);
    EXPECT_NE(nullptr, big);
    EXPECT_EQ(big, (HICON)SendMessageW(menu, WM_GETICON, ICON_SMALL, 0));

    RECT w, d;
    GetWindowRect(menu, &w);
    GetWindowRect(GetDesktopWindow(), &d);
    EXPECT_EQ(d.left + ((d.right - d.left) - (w.right - w.left)) / 2, w.left);
    EXPECT_EQ(d.top + ((d.bottom - d.top) - (w.bottom - w.top)) / 2, w.top);
    EXPECT_FALSE(IsWindowVisible(menu)) << "the menu shows only when WinMain shows it";
    DestroyWindow(menu);
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: menu_tests win2k|winxp|win7|win8|win10 [gtest options]\n");
        return 2;
    }
    g_version = argv[1];
    g_instance = GetModuleHandleW(NULL);
    return RUN_ALL_TESTS();
}
