/*
 * Gives the tests scratch folders, controls which temporary folder a child process sees, and reads
 * back what installers left on disk, in records and in the registry. Work that Windows calls
 * cannot do on links goes to a Unix shell, whose result is seen by polling the path. State lives
 * outside the functions: environment variables are inherited by later child processes, and a
 * renamed folder marks that the system's temporary folder is replaced. So replace_system_temp
 * needs a matching restore_system_temp, and fresh_installer_env has to run before the installer
 * starts.
 */
#include "files.h"

#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "test_env.h"

// The path is worked out once and kept, so the root stays put when set_temp_dir later changes what
// GetTempPathW returns. The process id keeps test programs that run at the same time apart.
static std::wstring scratch_root()
{
    static std::wstring root;
    if (root.empty()) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"lockmere-tests-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(root.c_str(), NULL);
    }
    return root;
}

std::wstring fresh_dir(const std::wstring &name)
{
    std::wstring dir = scratch_root() + L"\\" + name;
    // Clears what an earlier call with the same name left. When nothing is there, the deletion
    // just fails and is ignored.
    remove_tree(dir);
    CreateDirectoryW(dir.c_str(), NULL);
    return dir;
}

bool fresh_dir_on(const wchar_t *var, const std::wstring &name, std::wstring *dir)
{
    wchar_t disk[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(var, disk, MAX_PATH);
    // 0 means unset or empty; a value of MAX_PATH or more is the size the buffer would have
    // needed, with no usable text in it.
    if (n == 0 || n >= MAX_PATH) return false;
    *dir = std::wstring(disk) + L"\\" + name;
    remove_tree(*dir);
    return CreateDirectoryW(dir->c_str(), NULL) != 0;
}

void set_temp_dir(const std::wstring &dir)
{
    // GetTempPathW looks at TMP before TEMP, so setting TEMP alone could have no effect.
    SetEnvironmentVariableW(L"TMP", dir.c_str());
    SetEnvironmentVariableW(L"TEMP", dir.c_str());
}

std::wstring temp_dir()
{
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    std::wstring dir(temp, n);
    // GetTempPathW ends its result with a backslash; without it the path compares equal to what
    // set_temp_dir was given.
    if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
    return dir;
}

void fresh_installer_env(const std::wstring &name, const wchar_t *hold_event, std::wstring *temp,
                         std::wstring *record)
{
    // Job folders that earlier runs or tests left in the system's temporary folder
    // (a test that failed midway) would count against this one.
    for (const std::wstring &job : job_folders_in(system_temp_dir())) remove_tree(system_temp_dir() + L"\\" + job);
    *temp = fresh_dir(name + L"-temp");
    set_temp_dir(*temp);
    *record = fresh_dir(name + L"-record") + L"\\record.txt";
    SetEnvironmentVariableW(kRecordVar, record->c_str());
    // A NULL value deletes the variable, so an event name from an earlier test does not reach this
    // one's installer.
    SetEnvironmentVariableW(kHoldVar, hold_event);
    SetEnvironmentVariableW(kExitCodeVar, NULL);
}

std::wstring system_temp_dir()
{
    wchar_t windows[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return n && n < MAX_PATH ? std::wstring(windows) + L"\\Temp" : L"";
}

std::wstring system_temp_folder_dir()
{
    wchar_t windows[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return n && n < MAX_PATH ? std::wstring(windows) + L"\\SystemTemp" : L"";
}

bool make_system_temp_folder()
{
    const std::wstring dir = system_temp_folder_dir();
    // ERROR_ALREADY_EXISTS is also reported when a plain file has the name, hence the last check.
    return !dir.empty() && (CreateDirectoryW(dir.c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS) && is_dir(dir);
}

void remove_system_temp_folder()
{
    const std::wstring dir = system_temp_folder_dir();
    if (!dir.empty() && exists(dir)) remove_tree(dir);
}

// A sibling of the temporary folder, so putting it aside is a plain rename. Its existence is the
// sign that a replacement is in force, and unix_system_temp relies on this exact suffix.
static std::wstring aside_name() { return system_temp_dir() + L".lockmere-aside"; }

// The Unix path of a Windows one, from Wine's own kernel32.
static std::string unix_path(const std::wstring &path)
{
    typedef char *(CDECL * UnixNameFn)(LPCWSTR);
    // Looked up at run time because only Wine exports this function. Elsewhere the result is an
    // empty string, which callers treat as failure.
    UnixNameFn unix_name = (UnixNameFn)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                               "wine_get_unix_file_name");
    char *name = unix_name ? unix_name(path.c_str()) : NULL;
    if (!name) return "";
    std::string out = name;
    // Wine allocates the name on the process heap and leaves freeing it to the caller.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Wine starts a Unix program given to CreateProcessW, but its handle cannot be
// waited for: the caller waits for what the command does.
static bool run_unix_shell(const std::string &command)
{
    // The command sits inside double quotes, so callers put their paths in single quotes.
    std::wstring line = L"/bin/sh -c \"" + widen(command) + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // CreateProcessW may write to its command line, so it gets the string's own buffer. Success
    // means only that the shell was started.
    if (!CreateProcessW(L"Z:\\bin\\sh", &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// Polls for up to 200 rounds of 50 ms, about ten seconds, until the path exists or is gone. This
// stands in for waiting on the shell command and for its exit code.
static bool becomes(const std::wstring &path, bool present)
{
    for (int i = 0; i < 200; i++) {
        if (exists(path) == present) return true;
        Sleep(50);
    }
    return false;
}

bool remove_with_unix(const std::wstring &dir)
{
    const std::string unix_dir = unix_path(dir);
    return !unix_dir.empty() && run_unix_shell("rm -rf '" + unix_dir + "'") && becomes(dir, false);
}

// The Unix name of the system's temporary folder, where a link stands in for it.
static std::string unix_system_temp()
{
    const std::string aside = unix_path(aside_name());
    // Worked out from the folder put aside, which exists whenever this is called:
    // "/w/Temp.lockmere-aside" gives "/w/Temp".
    return aside.empty() ? "" : aside.substr(0, aside.size() - strlen(".lockmere-aside"));
}

bool replace_system_temp(const std::wstring &target)
{
    const std::wstring temp = system_temp_dir();
    // What a test that was cut short left in place goes first.
    if (exists(aside_name()) && !restore_system_temp()) return false;
    // The move comes before the link, because ln given an existing folder as its second name would
    // put the link inside it. If a later step fails, the folder stays aside until
    // restore_system_temp or the next call puts it back.
    if (temp.empty() || !MoveFileW(temp.c_str(), aside_name().c_str())) return false;
    if (target.empty()) return true;
    // The link is made beside the folder that was put aside, under the same name.
    const std::string from = unix_path(target), to = unix_system_temp();
    return !from.empty() && !to.empty() && run_unix_shell("ln -s '" + from + "' '" + to + "'") && becomes(temp, true);
}

bool restore_system_temp()
{
    const std::wstring temp = system_temp_dir();
    if (!exists(aside_name())) return false;
    if (exists(temp)) {
        // A link (or a file): removed on the Unix side, where it is one.
        const std::string link = unix_system_temp();
        // rm without -r takes away the link and leaves the contents of its target alone, where
        // remove_tree would go through the link and delete them. The name must be free before the
        // folder can move back.
        if (link.empty() || !run_unix_shell("rm -f '" + link + "'") || !becomes(temp, false)) return false;
    }
    return MoveFileW(aside_name().c_str(), temp.c_str()) != FALSE;
}

bool make_unix_link(const std::wstring &link, const std::wstring &target)
{
    // The link's folder, not the link, is named to winepath: the link is not there yet.
    const size_t slash = link.rfind(L'\\');
    const std::string to = slash == std::wstring::npos ? "" : unix_path(link.substr(0, slash));
    const std::string from = unix_path(target);
    // With -T, ln takes the second path as the link's own name, even if a folder is already there.
    return !from.empty() && !to.empty() &&
           run_unix_shell("ln -sT '" + from + "' '" + to + "/" + utf8(link.substr(slash + 1)) + "'") &&
           becomes(link, true);
}

bool remove_unix_link(const std::wstring &link)
{
    const std::string path = unix_path(link);
    return !path.empty() && run_unix_shell("rm -f '" + path + "'") && becomes(link, false);
}

// Splits the path twice: "C:\t\lcm1.tmp\setup.exe" gives the folder "C:\t\lcm1.tmp", then its
// parent "C:\t" to compare with `dir`. Failed checks are recorded and the folder is still
// returned; a record without "module" throws.
std::wstring job_folder_of(const std::map<std::string, std::string> &run, const std::wstring &dir)
{
    const std::wstring module = widen(run.at("module"));
    const size_t slash = module.rfind(L'\\');
    EXPECT_EQ(0, _wcsicmp(kSetupName, module.substr(slash + 1).c_str())) << utf8(module);
    const std::wstring folder = module.substr(0, slash);
    const size_t up = folder.rfind(L'\\');
    EXPECT_EQ(0, _wcsicmp(dir.c_str(), folder.substr(0, up).c_str())) << utf8(folder) << " not in " << utf8(dir);
    const std::wstring name = folder.substr(up + 1);
    EXPECT_EQ(0, _wcsnicmp(name.c_str(), kJobFolderPrefix, 3)) << utf8(name);
    EXPECT_EQ(0, _wcsicmp(name.substr(name.size() - 4).c_str(), L".tmp")) << utf8(name);
    return folder;
}

std::vector<std::wstring> job_folders_in(const std::wstring &dir)
{
    std::vector<std::wstring> out;
    for (const std::wstring &name : list_dir(dir))
        if (_wcsnicmp(name.c_str(), kJobFolderPrefix, 3) == 0) out.push_back(name);
    return out;
}

bool read_file(const std::wstring &path, Bytes *data)
{
    data->clear();
    // Sharing everything lets a file be read while another process still has it open for writing
    // or deletes it.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    unsigned char buf[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(f, buf, sizeof buf, &got, NULL) != 0) && got) data->insert(data->end(), buf, buf + got);
    CloseHandle(f);
    // A read that succeeds with 0 bytes is the end of the file. After a failed read, `data` keeps
    // what came before it.
    return ok;
}

bool write_file(const std::wstring &path, const Bytes &data)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = data.empty() || (WriteFile(f, data.data(), (DWORD)data.size(), &put, NULL) && put == data.size());
    // CloseHandle stands first so that the handle is closed even when the write failed.
    return CloseHandle(f) && ok;
}

// Any failure to get the attributes counts as not existing, not just a missing path.
bool exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool is_dir(const std::wstring &path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> list_dir(const std::wstring &dir)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..") names.push_back(n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // The order of a search depends on the file system; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Works from the bottom up, since RemoveDirectoryW takes only empty folders. Failures are not
// reported: a caller that depends on the removal has to check.
void remove_tree(const std::wstring &path)
{
    if (is_dir(path)) {
        for (const std::wstring &n : list_dir(path)) remove_tree(path + L"\\" + n);
        RemoveDirectoryW(path.c_str());
    } else {
        // DeleteFileW refuses read-only files, so the attribute goes first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}

Bytes own_resource(const wchar_t *name, const wchar_t *type)
{
    HRSRC r = FindResourceW(NULL, name, type);
    if (!r) return Bytes();
    HGLOBAL g = LoadResource(NULL, r);
    const unsigned char *p = static_cast<const unsigned char *>(LockResource(g));
    return p ? Bytes(p, p + SizeofResource(NULL, r)) : Bytes();
}

std::string utf8(const std::wstring &text)
{
    // The conversion call fails on a length of 0. Otherwise it runs twice, first to measure and
    // then to fill; the explicit length keeps a terminator out of the result.
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &out[0], n, NULL, NULL);
    return out;
}

std::wstring widen(const std::string &s)
{
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), (int)s.size(), NULL, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), (int)s.size(), &out[0], n);
    return out;
}

std::wstring deep_dir(const std::wstring &base, size_t length)
{
    std::wstring dir = base;
    // Each round adds a backslash and up to 50 letters, and creates that level before the one
    // below it. From 20 characters to a length of 100: 20 + 1 + 50 = 71, then 71 + 1 + 28 = 100.
    while (dir.size() + 1 < length) {
        dir += L"\\" + std::wstring(std::min<size_t>(50, length - dir.size() - 1), L'd');
        CreateDirectoryW(dir.c_str(), NULL);
    }
    return dir;
}

static const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";

std::vector<std::wstring> pending_deletes()
{
    std::vector<std::wstring> paths;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return paths;
    // Room for 65536 characters; a longer value makes the query fail and gives an empty list.
    std::vector<wchar_t> value(65536);
    DWORD size = (DWORD)(value.size() * sizeof(wchar_t)), type = 0;
    const LONG read = RegQueryValueExW(key, L"PendingFileRenameOperations", NULL, &type, (BYTE *)value.data(), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_MULTI_SZ) return paths;
    // Pairs of a source and a target; an empty target means delete.
    const wchar_t *at = value.data(), *end = value.data() + size / sizeof(wchar_t);
    // For "a", "", "b", "c" the first pair adds "a" to the result and the second, a rename, is
    // passed over. An empty source ends the list.
    while (at < end && *at) {
        const std::wstring source = at;
        at += source.size() + 1;
        const std::wstring target = at < end ? at : L"";
        at += target.size() + 1;
        if (target.empty()) paths.push_back(source);
    }
    return paths;
}

void clear_pending_deletes()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    // Deleting a value that is not there fails harmlessly, so no marks at all is fine.
    RegDeleteValueW(key, L"PendingFileRenameOperations");
    RegDeleteValueW(key, L"PendingFileRenameOperations2");
    RegCloseKey(key);
}

std::wstring beside_test_program(const wchar_t *name)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    const std::wstring path = self;
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

// Reads "key=value" lines into a map until a line with the key "end" closes the run. A missing
// file gives no runs, and a run without its "end" line is left out.
std::vector<std::map<std::string, std::string>> read_records(const std::wstring &path)
{
    std::vector<std::map<std::string, std::string>> runs;
    Bytes data;
    if (!read_file(path, &data)) return runs;
    std::string text(data.begin(), data.end());
    std::map<std::string, std::string> run;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a newline may be only partly written, so it is not used.
        if (nl == std::string::npos) break;
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        if (key == "end") {
            runs.push_back(run);
            run.clear();
        } else {
            // The split is at the first "=", so a value may contain more of them. A repeated key
            // keeps its last value.
            run[key] = line.substr(eq + 1);
        }
    }
    return runs;
}

