// The Detail links: each opens its own address once, a busy link drops a click, Exit does not wait.
#include "e2e_support.h"

#include <objbase.h>

#include <algorithm>

namespace {

// The Detail buttons, with the addresses the browser was handed.
class Detail : public RecordingBrowser {};

// gate.dll, loaded into the launcher, holds every Detail worker inside its
// ShellExecuteW until the test opens the gate: the worker is provably busy.
class GatedDetail : public Detail {
protected:
    void SetUp() override
    {
        Detail::SetUp();
        if (HasFatalFailure()) return;
        gate_log = fresh_log(L"gate", kGateLogVar);
        gate = CreateEventW(NULL, TRUE, FALSE, kDetailGateEvent);
    }
    void TearDown() override
    {
        SetEvent(gate);
        CloseHandle(gate);
        SetEnvironmentVariableW(kGateLogVar, NULL);
    }
    // The gate's lines so far: "entered" for each worker in the shell, and its COM calls.
    std::vector<std::string> gate_lines()
    {
        Bytes data;
        read_file(gate_log, &data);
        std::vector<std::string> lines;
        std::string line;
        for (unsigned char c : data) {
            if (c == '\n') { lines.push_back(line); line.clear(); }
            else line += (char)c;
        }
        return lines;
    }
    // Workers that have entered the gate so far.
    size_t entered() { return noted("entered"); }
    // Workers started so far: noted before the launcher's call returns.
    size_t workers_started() { return noted("started"); }
    size_t noted(const char *what)
    {
        const auto lines = gate_lines();
        return (size_t)std::count(lines.begin(), lines.end(), what);
    }
    // A click on `id`, answered: the workers it started are noted by then.
    static void press(HWND menu, int id)
    {
        EXPECT_NE(0, SendMessageTimeoutW(GetDlgItem(menu, id), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, NULL));
    }
    // Every worker started so far has left its apartment, after its shell call:
    // the addresses that the launcher handed to the shell are all noted by then.
    bool workers_done()
    {
        const size_t n = workers_started();
        return wait_until([&] { return noted("CoUninitialize") >= n; }, 20000);
    }
    // The launcher with its menu up and the gate in place.
    HWND start_gated(Launcher &l)
    {
        HWND menu = start_and_wait_for_menu(l, g_shipped);
        if (menu) {
            EXPECT_TRUE(inject_library(l.process.hProcess, beside_test_program(L"gate.dll")));
        }
        return menu;
    }
    std::wstring gate_log;
    HANDLE gate = NULL;
};

TEST_F(GatedDetail, EachButtonOpensItsOwnAddressOnce)
{
    SetEvent(gate);  // open: every worker goes on to the shell at once
    const std::string https = "https://" LOCKMERE_WEB_HOST "/";
    Launcher l;
    HWND menu = start_gated(l);
    ASSERT_NE(nullptr, menu);

    press(menu, IDC_DETAIL_MAIN);
    ASSERT_TRUE(workers_done()) << "a worker stayed in the shell";
    EXPECT_EQ(1u, workers_started());
    EXPECT_EQ(1u, entered()) << "addresses handed to the shell";
    std::vector<std::string> got = wait_urls(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(launcher_text(IDS_URL_MAIN), got[0]);
    EXPECT_EQ(0u, got[0].find(https)) << "the configured host";

    press(menu, IDC_DETAIL_SERVICE);
    ASSERT_TRUE(workers_done()) << "a worker stayed in the shell";
    EXPECT_EQ(2u, entered()) << "addresses handed to the shell";
    got = wait_urls(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(launcher_text(IDS_URL_SERVICE), got[1]);

    // Both buttons in quick succession open both pages, each once.
    press(menu, IDC_DETAIL_MAIN);
    press(menu, IDC_DETAIL_SERVICE);
    ASSERT_TRUE(workers_done()) << "a worker stayed in the shell";
    EXPECT_EQ(4u, workers_started());
    EXPECT_EQ(4u, entered()) << "addresses handed to the shell";
    got = wait_urls(4);
    ASSERT_EQ(4u, got.size());
    std::vector<std::string> pair = {got[2], got[3]};
    std::sort(pair.begin(), pair.end());
    std::vector<std::string> want = {launcher_text(IDS_URL_MAIN), launcher_text(IDS_URL_SERVICE)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, pair);
    close_menu(l, menu);
}

TEST_F(GatedDetail, ClickOnABusyLinkIsDropped)
{
    Launcher l;
    HWND menu = start_gated(l);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_DETAIL_SERVICE);
    ASSERT_TRUE(wait_until([&] { return entered() == 1; }, 10000)) << "the worker did not reach the shell";
    ASSERT_EQ(1u, workers_started());
    // Sent: handled by the launcher before SendMessage returns, while the worker waits;
    // a worker it started is noted by then.
    EXPECT_NE(0, SendMessageTimeoutW(GetDlgItem(menu, IDC_DETAIL_SERVICE), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, NULL));
    EXPECT_EQ(1u, workers_started()) << "a click on a busy link started a second worker";
    // The other link is not busy and starts its own worker: the same count sees it.
    EXPECT_NE(0, SendMessageTimeoutW(GetDlgItem(menu, IDC_DETAIL_MAIN), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, NULL));
    EXPECT_EQ(2u, workers_started()) << "the other link did not start";
    EXPECT_TRUE(wait_until([&] { return entered() == 2; }, 10000)) << "the other link did not reach the shell";
    EXPECT_TRUE(urls().empty()) << "opened before the gate opened";
    SetEvent(gate);
    EXPECT_TRUE(workers_done()) << "a worker stayed in the shell";
    EXPECT_EQ(2u, entered()) << "addresses handed to the shell";
    const std::vector<std::string> got = wait_urls(2);
    EXPECT_EQ(2u, got.size());
    close_menu(l, menu);

    // Each worker opened its address in a single-threaded apartment of its own, and
    // left it again (S_OK is 0: a fresh thread's first CoInitializeEx).
    const std::string apartment = "CoInitializeEx " + std::to_string(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE) + " 0";
    const auto lines = gate_lines();
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(), apartment)) << "apartments entered as: " << ::testing::PrintToString(lines);
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "CoUninitialize")) << ::testing::PrintToString(lines);
}

TEST_F(GatedDetail, ExitDoesNotWaitForAWorkerInTheShell)
{
    Launcher l;
    HWND menu = start_gated(l);
    ASSERT_NE(nullptr, menu);
    click(menu, IDC_DETAIL_MAIN);
    ASSERT_TRUE(wait_until([&] { return entered() == 1; }, 10000)) << "the worker did not reach the shell";
    click(menu, IDOK);
    EXPECT_EQ(0u, l.wait_exit(10000)) << "the launcher waited for its worker";
    EXPECT_TRUE(urls().empty());
}

}  // namespace
