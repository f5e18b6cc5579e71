// restrict_dll_search in-process, on every kind of system: GetProcAddress is
// answered through the test program's import table as each system would answer it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dll_search.h"
#include "iat_hook.h"

namespace {

typedef FARPROC(WINAPI *GetProcAddressFn)(HMODULE, LPCSTR);
GetProcAddressFn g_real_get_proc;
bool g_has_default, g_has_dll_directory;
std::vector<std::string> g_calls;

BOOL WINAPI set_default_dll_directories(DWORD flags)
{
    g_calls.push_back("SetDefaultDllDirectories(" + std::to_string(flags) + ")");
    return TRUE;
}

BOOL WINAPI set_dll_directory(LPCWSTR path)
{
    g_calls.push_back(path ? (path[0] ? "SetDllDirectoryW(path)" : "SetDllDirectoryW(\"\")") : "SetDllDirectoryW(NULL)");
    return TRUE;
}

FARPROC WINAPI as_the_system_would(HMODULE module, LPCSTR name)
{
    if (HIWORD(name) && !strcmp(name, "SetDefaultDllDirectories"))
        return g_has_default ? (FARPROC)(void *)set_default_dll_directories : NULL;
    if (HIWORD(name) && !strcmp(name, "SetDllDirectoryW"))
        return g_has_dll_directory ? (FARPROC)(void *)set_dll_directory : NULL;
    return g_real_get_proc(module, name);
}

struct System {
    const char *name;
    bool has_default, has_dll_directory;  // SetDefaultDllDirectories, SetDllDirectoryW
    std::vector<std::string> want;        // the calls made
};

void PrintTo(const System &s, std::ostream *out) { *out << s.name; }

// GetProcAddress answered through the test program's import table, restored after each case.
class DllSearch : public ::testing::TestWithParam<System> {
protected:
    void SetUp() override
    {
        g_real_get_proc = (GetProcAddressFn)hook_import("kernel32.dll", "GetProcAddress", (void *)as_the_system_would);
        ASSERT_NE(nullptr, g_real_get_proc);
    }
    void TearDown() override
    {
        if (g_real_get_proc) hook_import("kernel32.dll", "GetProcAddress", (void *)g_real_get_proc);
        g_real_get_proc = NULL;
    }
};

TEST_P(DllSearch, RestrictedWithWhatTheSystemHas)
{
    const System &c = GetParam();
    g_has_default = c.has_default;
    g_has_dll_directory = c.has_dll_directory;
    g_calls.clear();
    restrict_dll_search();
    EXPECT_EQ(c.want, g_calls);
}

const System kSystems[] = {
    {"Windows8AndLater", true, true, {"SetDefaultDllDirectories(2048)", "SetDllDirectoryW(\"\")"}},
    {"XpSp1To7WithoutTheUpdate", false, true, {"SetDllDirectoryW(\"\")"}},
    {"Windows2000", false, false, {}},
};
INSTANTIATE_TEST_SUITE_P(, DllSearch, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<System> &info) { return std::string(info.param.name); });

}  // namespace
