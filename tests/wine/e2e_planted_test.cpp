// Planted libraries beside the launcher and in its working directory are never loaded into it.
#include "e2e_support.h"

namespace {

// Libraries that a launcher like this one might pull in by name, through its own
// calls, the dialog manager, the common controls or the shell.
const wchar_t *const kPlanted[] = {
    L"uxtheme", L"version", L"dwmapi", L"cryptbase", L"shlwapi", L"propsys", L"profapi", L"userenv",
    L"winmm", L"apphelp", L"sspicli", L"wtsapi32", L"ole32", L"oleaut32", L"urlmon", L"iertutil",
    L"msimg32", L"imm32", L"setupapi", L"cfgmgr32", L"wininet", L"winhttp", L"netapi32", L"secur32",
    L"mpr", L"comdlg32", L"dbghelp", L"riched20", L"ntmarta", L"clbcatq", L"wldp", L"shcore",
    L"textinputframework", L"windows.storage", L"edputil", L"msctf", L"oleacc", L"usp10", L"gdiplus",
};

// Wine's own libraries load these by name on paths that the launcher's search
// restriction does not govern in Wine 8: user32 and shell32 import version, shlwapi
// and shcore when the process starts, and user32 and comctl32 load imm32, ole32 and
// msimg32 from inside Wine. On Windows user32 imports no version.dll, and the rest
// are KnownDLLs or come from the system folder. Under Wine these names are planted
// in the working directory only.
bool loaded_by_wine_itself(const wchar_t *name)
{
    for (const wchar_t *own : {L"version", L"shlwapi", L"shcore", L"imm32", L"ole32", L"msimg32"})
        if (!wcscmp(name, own)) return true;
    return false;
}

class Planted : public RecordingBrowser {
protected:
    void SetUp() override
    {
        RecordingBrowser::SetUp();
        if (HasFatalFailure()) return;
        fresh_installer_env(L"planted", NULL, &temp, &record);
        planted_log = fresh_log(L"planted-log", kPlantedLogVar);
        gate_log = fresh_log(L"planted-gate", kGateLogVar);
        // Wine takes a native library of these names before its own, as Windows does for
        // a library that is not a KnownDLL: only then can a planted one be loaded at all.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, NULL, 0, KEY_SET_VALUE, NULL,
                                                 &overrides, NULL));
        for (const wchar_t *name : kPlanted) {
            const wchar_t value[] = L"native,builtin";
            RegSetValueExW(overrides, name, 0, REG_SZ, (const BYTE *)value, sizeof value);
        }
    }
    void TearDown() override
    {
        if (overrides) RegCloseKey(overrides);
        RegDeleteKeyW(HKEY_CURRENT_USER, kOverrides);
        SetEnvironmentVariableW(kPlantedLogVar, NULL);
        SetEnvironmentVariableW(kGateLogVar, NULL);
        SetEnvironmentVariableW(kRecordVar, NULL);
    }

    // `dir` gets a copy of planted.dll under every name (beside the exe: but for the
    // names that Wine itself loads).
    static void plant(const std::wstring &dir, bool beside_exe)
    {
        const std::wstring source = beside_test_program(L"planted.dll");
        for (const wchar_t *name : kPlanted) {
            if (beside_exe && loaded_by_wine_itself(name)) continue;
            ASSERT_TRUE(CopyFileW(source.c_str(), (dir + L"\\" + name + L".dll").c_str(), FALSE)) << utf8(name);
        }
    }

    static constexpr const wchar_t *kOverrides = L"Software\\Wine\\AppDefaults\\LocmerSSgi_Setup.exe\\DllOverrides";
    HKEY overrides = NULL;
    // The Detail workers that have left the shell: gate.dll, with no gate to wait
    // at, notes each one's CoUninitialize after its shell call.
    size_t workers_done()
    {
        Bytes data;
        read_file(gate_log, &data);
        const std::string text(data.begin(), data.end());
        size_t n = 0;
        for (size_t at = 0; (at = text.find("CoUninitialize\n", at)) != std::string::npos; at++) n++;
        return n;
    }

    std::wstring temp, record, planted_log, gate_log;
};

TEST_F(Planted, LibrariesBesideTheExeOrInTheWorkingDirectoryAreNeverLoaded)
{
    // A download folder holding the launcher and the planted libraries, and a working
    // directory full of them too.
    const std::wstring downloads = fresh_dir(L"Downloads"), cwd = fresh_dir(L"planted-cwd");
    const std::wstring exe = downloads + L"\\LocmerSSgi_Setup.exe";
    ASSERT_TRUE(CopyFileW(g_launcher.c_str(), exe.c_str(), FALSE));
    plant(downloads, true);
    plant(cwd, false);

    Launcher l;
    HWND menu = start_and_wait_for_menu(l, exe, cwd.c_str());
    ASSERT_NE(nullptr, menu) << "the launcher did not come up";

    click(menu, IDC_INSTALL_MAIN);
    EXPECT_TRUE(wait_until([&] { return read_records(record).size() == 1; }, 20000)) << "the installer did not run";
    EXPECT_TRUE(wait_for_menu_back(menu));
    // Whatever the shell loads for a Detail link, it has loaded once the worker is
    // out of it again.
    ASSERT_TRUE(inject_library(l.process.hProcess, beside_test_program(L"gate.dll")));
    click(menu, IDC_DETAIL_MAIN);
    click(menu, IDC_DETAIL_SERVICE);
    EXPECT_TRUE(wait_until([&] { return workers_done() == 2; }, 20000)) << "the Detail workers stayed in the shell";
    EXPECT_EQ(2u, wait_urls(2).size());
    close_menu(l, menu);

    Bytes loaded;
    read_file(planted_log, &loaded);
    std::string lines(loaded.begin(), loaded.end()), into_launcher;
    for (size_t at = 0, nl; (nl = lines.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = lines.substr(at, nl - at);
        if (line.size() >= 21 && _stricmp(line.c_str() + line.size() - 20, "LocmerSSgi_Setup.exe") == 0)
            into_launcher += line + "\n";
    }
    EXPECT_EQ("", into_launcher) << "planted libraries loaded into the launcher";
}

}  // namespace
