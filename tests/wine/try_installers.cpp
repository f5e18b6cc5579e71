// try_installers.exe LAUNCHER [--answer-stand-ins] [--timeout SECONDS] [--folder-wait SECONDS]
//                   [--button main|service]
// Runs a build's launcher as a user would and clicks each install button in turn:
// reports whether its installer ran (a setup.exe started by the launcher from a
// job folder of its own), the installer's exit code, and whether the job folder
// went afterwards. Started by scripts/try-installers.sh; the launcher runs in no
// job object of ours, as a user's does. Exit code 0 when every installer ran and
// its folder went, 1 when one did not, 2 when the launcher could not be tried.
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "driver.h"
#include "launcher_names.h"
#include "resource_ids.h"

namespace {

// How long the launcher may take to show its menu, to start an installer after
// the click (a large payload unpacks first), to show the menu again after the
// installer's exit; and by default, to remove the job folder after that.
const DWORD kMenuMs = 60000, kStartMs = 120000, kBackMs = 60000, kFolderMs = 15000;

void say(const std::wstring &text)
{
    const std::string line = utf8(L"try-installers: " + text + L"\n");
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

std::wstring number(unsigned long n) { return std::to_wstring(n); }

std::wstring hex(unsigned long n)
{
    std::wstring out = L"0x";
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(L"0123456789ABCDEF"[(n >> shift) & 15]);
    return out;
}

// The static texts of a window (the message of a box), joined by " | ".
BOOL CALLBACK collect_text(HWND child, LPARAM param)
{
    std::wstring *all = reinterpret_cast<std::wstring *>(param);
    wchar_t cls[64] = {0};
    GetClassNameW(child, cls, 64);
    const std::wstring text = window_text(child);
    if (!text.empty() && IsWindowVisible(child) && !lstrcmpiW(cls, L"Static"))
        *all += (all->empty() ? L"" : L" | ") + text;
    return TRUE;
}

std::wstring texts_of(HWND window)
{
    std::wstring all;
    EnumChildWindows(window, collect_text, reinterpret_cast<LPARAM>(&all));
    for (wchar_t &c : all)
        if (c == L'\r' || c == L'\n') c = L' ';
    return all;
}

struct Windows {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK collect_window(HWND window, LPARAM param)
{
    Windows *w = reinterpret_cast<Windows *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == w->pid && IsWindowVisible(window)) w->found.push_back(window);
    return TRUE;
}

// The visible top-level windows of process `pid`.
std::vector<HWND> windows_of(DWORD pid)
{
    Windows w = {pid, {}};
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&w));
    return w.found;
}

// A setup.exe that the process `parent` started, opened so that its exit code
// stays readable; NULL while there is none. A snapshot names processes only: the
// one found is checked by its own image path afterwards.
HANDLE find_installer(DWORD parent, DWORD *pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return NULL;
    HANDLE found = NULL;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != parent || lstrcmpiW(entry.szExeFile, kSetupName) != 0) continue;
        found = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                            entry.th32ProcessID);
        *pid = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

std::wstring image_path(HANDLE process)
{
    wchar_t path[MAX_PATH * 2];
    DWORD n = MAX_PATH * 2;
    return QueryFullProcessImageNameW(process, 0, path, &n) ? std::wstring(path, n) : std::wstring();
}

std::wstring without_slash(std::wstring path)
{
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

// Where a job folder may be: the system's temporary folder (an administrator's
// launcher) or the user's (a limited user's). "" for anywhere else.
std::wstring temp_folder_named(const std::wstring &parent)
{
    wchar_t buf[MAX_PATH * 2];
    const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
    if (n && n < MAX_PATH && lstrcmpiW(parent.c_str(), (std::wstring(buf) + L"\\Temp").c_str()) == 0)
        return L"the system's temporary folder";
    const DWORD t = GetTempPathW(MAX_PATH * 2, buf);
    if (t && t < MAX_PATH * 2 && lstrcmpiW(parent.c_str(), without_slash(buf).c_str()) == 0)
        return L"the user's temporary folder";
    return L"";
}

// "" when `path` is <temporary folder>\lcm….tmp\setup.exe; else what is wrong with it.
std::wstring not_a_job_folder(const std::wstring &path, std::wstring *folder)
{
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos || lstrcmpiW(path.c_str() + slash + 1, kSetupName) != 0)
        return L"its image is not a setup.exe";
    *folder = path.substr(0, slash);
    const size_t up = folder->rfind(L'\\');
    const std::wstring name = up == std::wstring::npos ? *folder : folder->substr(up + 1);
    const size_t prefix = lstrlenW(kJobFolderPrefix);
    if (name.size() <= prefix + 4 || _wcsnicmp(name.c_str(), kJobFolderPrefix, prefix) != 0 ||
        _wcsicmp(name.c_str() + name.size() - 4, L".tmp") != 0)
        return L"its folder is not named as a job folder";
    if (up == std::wstring::npos || temp_folder_named(folder->substr(0, up)).empty())
        return L"its folder is in neither temporary folder";
    return L"";
}

bool exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring entries_of(const std::wstring &folder)
{
    std::wstring all;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return all;
    do {
        if (!lstrcmpW(found.cFileName, L".") || !lstrcmpW(found.cFileName, L"..")) continue;
        all += (all.empty() ? L"" : L", ") + std::wstring(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return all;
}

struct Options {
    bool answer_stand_ins = false;
    DWORD timeout_ms = INFINITE;  // for an installer to end; INFINITE: a person completes it
    DWORD folder_ms = kFolderMs;   // for the job folder to go once the menu is back
    std::vector<int> buttons;
};

// Answers the stand-in installers' windows as a user would, with OK: they are ours,
// and say so in their titles. Another program's windows are only named.
void look_at_windows(DWORD pid, const Options &o, std::vector<HWND> *named)
{
    for (HWND w : windows_of(pid)) {
        const std::wstring title = window_text(w);
        bool seen = false;
        for (HWND n : *named) seen = seen || n == w;
        if (!seen) {
            named->push_back(w);
            say(L"  the installer shows \"" + title + L"\": " + texts_of(w));
        }
        if (o.answer_stand_ins && title.find(L"(stand-in)") != std::wstring::npos)
            PostMessageW(w, WM_COMMAND, IDOK, 0);
    }
}

// One click of `button` on `menu`, followed through; true when the installer ran
// and its folder went.
bool try_button(const PROCESS_INFORMATION &launcher, HWND menu, int button, const Options &o)
{
    const std::wstring caption = window_text(GetDlgItem(menu, button));
    say(L"clicking \"" + caption + L"\"");
    PostMessageW(GetDlgItem(menu, button), BM_CLICK, 0, 0);

    // Until its installer shows up, or a failure box says why there is none.
    DWORD pid = 0;
    HANDLE installer = NULL;
    const DWORD clicked = GetTickCount();
    bool hid = false;
    while (!installer) {
        installer = find_installer(launcher.dwProcessId, &pid);
        if (installer) break;
        if (HWND box = find_window_of(launcher.dwProcessId, L"#32770", menu)) {
            say(L"\"" + caption + L"\": the installer did not run; the launcher says: " + texts_of(box));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            wait_until([&] { return !IsWindow(box) && IsWindowVisible(menu); }, kBackMs);
            return false;
        }
        if (WaitForSingleObject(launcher.hProcess, 0) == WAIT_OBJECT_0) {
            say(L"\"" + caption + L"\": the launcher ended before its installer ran");
            return false;
        }
        const bool shown = IsWindowVisible(menu) != 0;
        if (hid && shown) {
            // The failure box comes right after the menu: once a message sent to the
            // menu now is answered, a box shown for this click is up.
            DWORD_PTR ignored;
            SendMessageTimeoutW(menu, WM_NULL, 0, 0, SMTO_NORMAL, kBackMs, &ignored);
            if (find_window_of(launcher.dwProcessId, L"#32770", menu)) continue;
            // A setup.exe that lived for less than a look takes is not seen.
            say(L"\"" + caption + L"\": the menu is back, but no installer was seen running");
            return false;
        }
        hid = hid || !shown;
        if (GetTickCount() - clicked > kStartMs) {
            say(L"\"" + caption + L"\": no installer started within " + number(kStartMs / 1000) + L" s");
            return false;
        }
        Sleep(5);
    }

    const std::wstring path = image_path(installer);
    std::wstring folder;
    const std::wstring wrong = not_a_job_folder(path, &folder);
    say(L"  the installer ran: " + path + L" (process " + number(pid) + L")");
    bool ok = true;
    if (!wrong.empty()) {
        say(L"  but " + wrong);
        ok = false;
    } else {
        const size_t up = folder.rfind(L'\\');
        say(L"  its process started from the job folder " + folder.substr(up + 1) + L", in " +
            temp_folder_named(folder.substr(0, up)));
    }

    // Until it ends: a person answers its windows, or they are the stand-ins'.
    std::vector<HWND> named;
    const DWORD started = GetTickCount();
    while (WaitForSingleObject(installer, 100) == WAIT_TIMEOUT) {
        look_at_windows(pid, o, &named);
        if (o.timeout_ms != INFINITE && GetTickCount() - started > o.timeout_ms) {
            say(L"  the installer still runs after " + number(o.timeout_ms / 1000) +
                L" s: nobody answered its windows in that time; ended here");
            TerminateProcess(installer, 1);
            WaitForSingleObject(installer, 10000);
            ok = false;
            break;
        }
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(installer, &code);
    CloseHandle(installer);
    say(L"  its exit code: " + number(code) + L" (" + hex(code) + L")");

    if (!wait_until([&] { return IsWindowVisible(menu) != 0; }, kBackMs)) {
        say(L"  the menu did not come back within " + number(kBackMs / 1000) + L" s");
        return false;
    }
    if (folder.empty()) return false;
    if (wait_until([&] { return !exists(folder); }, o.folder_ms)) {
        say(L"  the job folder went");
    } else {
        say(L"  the job folder stays after " + number(o.folder_ms / 1000) + L" s, holding: " + entries_of(folder) +
            L" (the launcher tries again for a minute, then marks it for removal at the restart)");
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: try_installers.exe LAUNCHER [--answer-stand-ins] [--timeout SECONDS]"
                        " [--folder-wait SECONDS] [--button main|service]\n");
        return 2;
    }
    Options o;
    for (int i = 2; i < argc; i++) {
        if (!strcmp(argv[i], "--answer-stand-ins")) o.answer_stand_ins = true;
        else if (!strcmp(argv[i], "--timeout") && i + 1 < argc) o.timeout_ms = strtoul(argv[++i], NULL, 10) * 1000;
        else if (!strcmp(argv[i], "--folder-wait") && i + 1 < argc)
            o.folder_ms = strtoul(argv[++i], NULL, 10) * 1000;
        else if (!strcmp(argv[i], "--button") && i + 1 < argc && !strcmp(argv[i + 1], "main"))
            o.buttons.push_back(IDC_INSTALL_MAIN), i++;
        else if (!strcmp(argv[i], "--button") && i + 1 < argc && !strcmp(argv[i + 1], "service"))
            o.buttons.push_back(IDC_INSTALL_SERVICE), i++;
        else {
            fprintf(stderr, "try_installers: what is %s?\n", argv[i]);
            return 2;
        }
    }
    if (o.timeout_ms == 0) o.timeout_ms = INFINITE;
    if (o.buttons.empty()) o.buttons = {IDC_INSTALL_MAIN, IDC_INSTALL_SERVICE};

    const std::wstring exe = windows_path(argv[1]);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION launcher = {};
    std::wstring command = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &launcher)) {
        say(L"the launcher " + exe + L" did not start: error " + number(GetLastError()));
        return 2;
    }
    say(L"started " + exe + L" (process " + number(launcher.dwProcessId) + L")");
    HWND menu = NULL;
    wait_until([&] { return (menu = find_window_of(launcher.dwProcessId, L"#32770", NULL)) != NULL; }, kMenuMs);
    int result = 0, ran = 0;
    if (!menu) {
        say(L"no menu within " + number(kMenuMs / 1000) + L" s");
        TerminateProcess(launcher.hProcess, 1);
        result = 2;
    } else {
        for (int button : o.buttons) {
            if (try_button(launcher, menu, button, o)) ran++;
            else result = 1;
            if (WaitForSingleObject(launcher.hProcess, 0) == WAIT_OBJECT_0) break;
        }
        PostMessageW(menu, WM_SYSCOMMAND, SC_CLOSE, 0);
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(launcher.hProcess, 20000) != WAIT_OBJECT_0) {
            say(L"the launcher did not end when its menu was closed");
            TerminateProcess(launcher.hProcess, 1);
            result = 1;
        } else {
            GetExitCodeProcess(launcher.hProcess, &code);
            say(L"the launcher ended with " + number(code));
            if (code != 0) result = 1;
        }
        say(number(ran) + L" of " + number(o.buttons.size()) + L" installers ran, ended and left no job folder");
    }
    CloseHandle(launcher.hThread);
    CloseHandle(launcher.hProcess);
    return result;
}
