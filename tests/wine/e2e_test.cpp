// The real LocmerSSgi_Setup.exe under Wine, driven from outside like a user would.
#include <gtest/gtest.h>

#include "driver.h"
#include "resource_ids.h"

static std::wstring g_exe;

TEST(Launcher, StartsShowsItsMenuAndEndsWithZero)
{
    Launcher l;
    ASSERT_TRUE(l.start(g_exe)) << "CreateProcessW failed: " << GetLastError();
    HWND menu = l.wait_menu();
    ASSERT_NE(nullptr, menu) << "no menu window appeared";
    EXPECT_NE(nullptr, GetDlgItem(menu, IDC_INSTALL_MAIN));
    PostMessageW(menu, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(0u, l.wait_exit());
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: e2e_tests PATH-OF-LocmerSSgi_Setup.exe [gtest options]\n");
        return 2;
    }
    g_exe = windows_path(argv[1]);
    return RUN_ALL_TESTS();
}
