// The menu itself: its texts in the user's language, its place, and the three ways to end it.
#include "e2e_support.h"

namespace {

TEST(Menu, TitleAndCaptionsInTheUsersLanguage)
{
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, g_shipped);
    ASSERT_NE(nullptr, menu);
    // The texts of the launcher's own string table in this language, the title and
    // the main button's caption composed of their pieces.
    EXPECT_EQ(launcher_text(IDS_EDITION_TITLE) + " " + launcher_text(IDS_SETUP_MENU), utf8(window_text(menu)));
    const struct { int id; std::string want; } items[] = {
        {IDC_INSTALL_MAIN, launcher_text(IDS_EDITION_NAME) + " " + launcher_text(IDS_VERSION_VARIANT) + " " +
                               launcher_text(IDS_INSTALLATION)},
        {IDC_INSTALL_SERVICE, launcher_text(IDS_SERVICE_BUTTON)},
        {IDC_DESC_MAIN, launcher_text(IDS_MAIN_DESC)},
        {IDC_DESC_SERVICE, launcher_text(IDS_SERVICE_DESC)},
        {IDC_NOTE, launcher_text(IDS_NOTE)},
        {IDOK, launcher_text(IDS_EXIT)},
        {IDC_DETAIL_MAIN, launcher_text(IDS_DETAIL)},
        {IDC_DETAIL_SERVICE, launcher_text(IDS_DETAIL)},
    };
    for (const auto &it : items) EXPECT_EQ(it.want, item_text(menu, it.id)) << "control " << it.id;
    for (int id : {IDC_INSTALL_MAIN, IDC_INSTALL_SERVICE, IDC_DESC_MAIN, IDC_DESC_SERVICE, IDC_NOTE})
        EXPECT_NE("Button1", item_text(menu, id));
    EXPECT_NE(std::string::npos, item_text(menu, IDOK).find('&')) << "the Exit button's access key";

    // Centred on the screen, up to the truncation of odd differences.
    RECT w, d;
    GetWindowRect(menu, &w);
    GetWindowRect(GetDesktopWindow(), &d);
    EXPECT_EQ(d.left + ((d.right - d.left) - (w.right - w.left)) / 2, w.left);
    EXPECT_EQ(d.top + ((d.bottom - d.top) - (w.bottom - w.top)) / 2, w.top);

    // For people to look at: layout, fonts, the two-line description.
    screenshot("menu");
    close_menu(l, menu);
}

// A way to end the menu.
struct Way {
    const char *name;
    void (*act)(HWND menu);
};

void PrintTo(const Way &w, std::ostream *out) { *out << w.name; }

void press_exit(HWND menu) { click(menu, IDOK); }

void press_esc(HWND menu)
{
    PostMessageW(GetDlgItem(menu, IDC_INSTALL_MAIN), WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(GetDlgItem(menu, IDC_INSTALL_MAIN), WM_KEYUP, VK_ESCAPE, 0xC0000001);
}

void press_close_box(HWND menu) { PostMessageW(menu, WM_SYSCOMMAND, SC_CLOSE, 0); }

class MenuExit : public ::testing::TestWithParam<Way> {};

TEST_P(MenuExit, EndsWithZero)
{
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, g_shipped);
    ASSERT_NE(nullptr, menu);
    GetParam().act(menu);
    EXPECT_EQ(0u, l.wait_exit(10000));
}

const Way kWays[] = {{"ExitButton", press_exit}, {"EscKey", press_esc}, {"CloseBox", press_close_box}};
INSTANTIATE_TEST_SUITE_P(, MenuExit, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way> &info) { return std::string(info.param.name); });

}  // namespace
