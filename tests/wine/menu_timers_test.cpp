// The menu's timers in-process: the start-up clean-up comes once, after the call
// that asks for it has returned; the leftovers' timer stops once nothing is left.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include "commands.h"
#include "iat_hook.h"

namespace {

typedef FARPROC(WINAPI *GetProcAddressFn)(HMODULE, LPCSTR);
GetProcAddressFn g_real_get_proc;
int g_boot_reads;  // each run of the start-up clean-up reads the boot time once

FARPROC WINAPI get_proc_counting(HMODULE module, LPCSTR name)
{
    if (HIWORD((DWORD_PTR)name) && strcmp(name, "NtQuerySystemInformation") == 0) g_boot_reads++;
    return g_real_get_proc(module, name);
}

enum { LEFTOVER_TIMER = 1, MARKER_TIMER = 77 };

LRESULT CALLBACK timer_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_TIMER && wparam != MARKER_TIMER) {
        on_menu_timer(wparam, window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

class MenuTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW c = {};
        c.lpfnWndProc = timer_window;
        c.hInstance = GetModuleHandleW(NULL);
        c.lpszClassName = L"LockmereTestTimers";
        RegisterClassW(&c);
        window = CreateWindowW(L"LockmereTestTimers", L"", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL, c.hInstance, NULL);
        ASSERT_NE(nullptr, window);
        g_boot_reads = 0;
        g_real_get_proc = (GetProcAddressFn)hook_import("kernel32.dll", "GetProcAddress", (void *)get_proc_counting);
        ASSERT_NE(nullptr, g_real_get_proc);
    }
    void TearDown() override
    {
        if (g_real_get_proc) hook_import("kernel32.dll", "GetProcAddress", (void *)g_real_get_proc);
        g_real_get_proc = NULL;
        if (window) DestroyWindow(window);
    }
    // Handles messages until the marker timer comes (or 10 s pass): whatever was
    // due before it has been handled by then.
    void pump_until_marker(UINT ms)
    {
        SetTimer(window, MARKER_TIMER, ms, NULL);
        const DWORD start = GetTickCount();
        MSG m;
        while (GetTickCount() - start < 10000) {
            if (!PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
                MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
                continue;
            }
            if (m.message == WM_TIMER && m.hwnd == window && m.wParam == MARKER_TIMER) {
                KillTimer(window, MARKER_TIMER);
                return;
            }
            DispatchMessageW(&m);
        }
        ADD_FAILURE() << "the marker timer never came";
    }
    HWND window = NULL;
};

TEST_F(MenuTimers, StartUpCleanUpComesOnceAfterTheMenuGoesOn)
{
    clean_earlier_jobs_soon(window);
    EXPECT_EQ(0, g_boot_reads) << "the clean-up ran before the menu could show";
    pump_until_marker(200);
    EXPECT_EQ(1, g_boot_reads) << "runs of the clean-up";
}

TEST_F(MenuTimers, LeftoverTimerStopsOnceNothingIsLeft)
{
    ASSERT_NE(0u, SetTimer(window, LEFTOVER_TIMER, 10000, NULL));
    on_menu_timer(LEFTOVER_TIMER, window);
    EXPECT_FALSE(KillTimer(window, LEFTOVER_TIMER)) << "the timer still runs with nothing left";
}

}  // namespace
