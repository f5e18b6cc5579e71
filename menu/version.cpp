// The version tests read what GetVersionExW reports. The manifest declares no
// supported systems, so Windows 8.1 and later report 6.2.
#include "menu.h"

static void reported_version(DWORD *major, DWORD *minor)
{
    OSVERSIONINFOW info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) {
        info.dwMajorVersion = 0;
        info.dwMinorVersion = 0;
    }
    *major = info.dwMajorVersion;
    *minor = info.dwMinorVersion;
}

bool is_xp_or_later(void)
{
    DWORD major, minor;
    reported_version(&major, &minor);
    return major > 5 || (major == 5 && minor >= 1);
}

bool is_newer_than_6_1(void)
{
    DWORD major, minor;
    reported_version(&major, &minor);
    return major > 6 || (major == 6 && minor > 1);
}
