// The real LocmerSSgi_Setup.exe under Wine, driven from outside as a user would:
// find the menu, read its texts, click, press keys, close it.
//   e2e_tests.exe SHIPPED-EXE TEST-LAUNCHER-EXE en|ja URL-RECORDER [gtest options]
// SHIPPED-EXE carries the default payloads; TEST-LAUNCHER-EXE is the same program
// carrying recording installers (tests/wine/test_installer.cpp). The suites, a file
// each: menu, installs, Detail, the fault matrix, planted libraries, steadiness.
#include "e2e_support.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 5) {
        fprintf(stderr, "usage: e2e_tests SHIPPED-EXE TEST-LAUNCHER-EXE en|ja URL-RECORDER\n");
        return 2;
    }
    g_shipped = windows_path(argv[1]);
    g_launcher = windows_path(argv[2]);
    g_lang = argv[3];
    g_recorder = widen(argv[4]);
    return RUN_ALL_TESTS();
}

