// The steadiness run: a hundred installs and a hundred Detail clicks in one launcher leave nothing behind.
#include "e2e_support.h"

namespace {

// The launcher's own counters, read from inside it by probe.dll.
struct Counters {
    long handles = -1, private_bytes = -1, gdi = -1, user = -1;
};

// The launcher started and driven through its installs and Detail links, and the
// probe's log.

class Steadiness : public RecordingBrowser {
protected:
    void SetUp() override
    {
        RecordingBrowser::SetUp();
        if (HasFatalFailure()) return;
        fresh_installer_env(L"steady", NULL, &temp, &record);
        probe_log = fresh_log(L"steady-probe", kProbeLogVar);
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(kProbeLogVar, NULL);
        SetEnvironmentVariableW(kRecordVar, NULL);
    }

    Counters measure(const Launcher &l)
    {
        auto v = probe_launcher(l, probe_log);
        Counters c;
        if (v.count("handles")) c = {(long)v["handles"], (long)v["private"], (long)v["gdi"], (long)v["user"]};
        return c;
    }

    static void expect_flat(const char *what, const std::vector<Counters> &at)
    {
        // From cycle 10 on: the first cycles load libraries and fill caches once.
        printf("  %s at cycles 1, 10, 50, 100:\n", what);
        for (const Counters &c : at)
            printf("    handles %ld, private bytes %ld, GDI objects %ld, USER objects %ld\n", c.handles,
                   c.private_bytes, c.gdi, c.user);
        ASSERT_EQ(4u, at.size());
        EXPECT_GT(at[3].handles, 0) << "no counters read";
        EXPECT_LE(at[3].handles, at[1].handles + 4) << what << ": handles grow";
        EXPECT_LE(at[3].private_bytes, at[1].private_bytes + 512 * 1024) << what << ": private bytes grow";
        EXPECT_LE(at[3].gdi, at[1].gdi + 2) << what;
        EXPECT_LE(at[3].user, at[1].user + 2) << what;
    }

    std::wstring temp, record, probe_log;
};

TEST_F(Steadiness, HundredInstallsAndHundredDetailClicksLeaveNothingBehind)
{
    Launcher l;
    HWND menu = start_and_wait_for_menu(l, g_launcher);
    ASSERT_NE(nullptr, menu);
    auto marked = [](int n) { return n == 1 || n == 10 || n == 50 || n == 100; };

    std::vector<Counters> installs;
    for (int cycle = 1; cycle <= 100; cycle++) {
        // Sent, not posted: it returns once the install is over.
        DWORD_PTR ignored;
        ASSERT_NE(0, SendMessageTimeoutW(GetDlgItem(menu, IDC_INSTALL_MAIN), BM_CLICK, 0, 0, SMTO_NORMAL, 60000,
                                         &ignored)) << "cycle " << cycle;
        ASSERT_EQ(size_t(cycle), read_records(record).size()) << "cycle " << cycle;
        if (marked(cycle)) installs.push_back(measure(l));
    }
    EXPECT_EQ("", left_in_temp(temp)) << "left in the temporary directory";
    expect_flat("installs", installs);

    std::vector<Counters> links;
    for (int n = 1; n <= 100; n++) {
        click(menu, IDC_DETAIL_MAIN);
        ASSERT_TRUE(wait_until([&] { return urls().size() >= size_t(n); }, 20000)) << "click " << n;
        Sleep(150);  // the worker ends as soon as the shell has handed the address on
        if (marked(n)) links.push_back(measure(l));
    }
    EXPECT_EQ(100u, urls().size());
    expect_flat("Detail clicks", links);
    close_menu(l, menu);
}

}  // namespace
