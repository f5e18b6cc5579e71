#include "e2e_support.h"

#include <algorithm>

std::wstring g_shipped, g_launcher, g_recorder;
std::string g_lang;

std::string launcher_text(UINT id)
{
    // The string tables hold blocks of 16, each text a count and its characters; the
    // block in the language that the launcher takes under this locale.
    static HMODULE exe = LoadLibraryExW(g_shipped.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    const LANGID lang = g_lang == "ja" ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
                                       : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    HRSRC block = exe ? FindResourceExW(exe, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), lang) : NULL;
    const WCHAR *at = block ? (const WCHAR *)LockResource(LoadResource(exe, block)) : NULL;
    if (!at) {
        ADD_FAILURE() << "no string " << id << " in " << utf8(g_shipped);
        return "";
    }
    for (UINT i = 0; i < id % 16; i++) at += 1 + *at;
    return utf8(std::wstring(at + 1, *at));
}

std::wstring test_installer_program()
{
    return beside_test_program(L"..\\..\\test-payloads\\installer_main.exe");
}

std::wstring launcher_build(const wchar_t *build)
{
    const std::wstring tests = g_launcher.substr(0, g_launcher.rfind(L'\\', g_launcher.rfind(L'\\') - 1));
    return tests + L"\\" + build + L"\\LocmerSSgi_Setup.exe";
}

void screenshot(const char *name)
{
    char dir[1024], suffix[64];
    if (!GetEnvironmentVariableA("LOCKMERE_SCREENSHOT_DIR", dir, sizeof dir) ||
        !GetEnvironmentVariableA("LOCKMERE_SCREENSHOT_SUFFIX", suffix, sizeof suffix))
        return;
    const std::wstring png = windows_path((std::string(dir) + "/" + name + "-" + suffix + ".png").c_str());
    EXPECT_TRUE(write_file(png + L".ready", Bytes()));
    EXPECT_TRUE(wait_until([&] { return exists(png + L".done"); }, 30000)) << "no screenshot taken";
    DeleteFileW((png + L".done").c_str());
}

std::string item_text(HWND menu, int id) { return utf8(window_text(GetDlgItem(menu, id))); }

void click(HWND menu, int id) { PostMessageW(GetDlgItem(menu, id), BM_CLICK, 0, 0); }

// The system's texts for the errors that the tests provoke, written out as Wine 8's
// message tables give them in each language, "setup.exe" in the place of the
// insert and without the closing line break: the launcher's own formatting of them
// (inserts, flags, trimming) is what the failure box is checked against. Windows
// words most of them otherwise ("There is not enough space on the disk.").
struct SystemText {
    DWORD error;
    const char *en, *ja;
};

const SystemText kSystemTexts[] = {
    {ERROR_ACCESS_DENIED, "Access denied.", u8"アクセスが拒否されました。"},
    {ERROR_DISK_FULL, "Disk full.", u8"ディスクがいっぱいです。"},
    {ERROR_BAD_EXE_FORMAT, "Bad EXE format for setup.exe.", u8"setup.exe の EXE フォーマットが不正です。"},
    {ERROR_FILENAME_EXCED_RANGE, "File name is too long.", u8"ファイル名が長すぎます。"},
    {ERROR_DIRECTORY, "Directory name invalid.", u8"ディレクトリ名が正しくありません。"},
    {ERROR_PATH_NOT_FOUND, "Path not found.", u8"パスが見つかりません。"},
    {ERROR_FILE_CORRUPT, "File or directory corrupt.", u8"ファイルかディレクトリが破損しています。"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "Resource name not found.", u8"リソース名が見つかりません。"},
};

std::string system_text(DWORD error)
{
    for (const SystemText &t : kSystemTexts)
        if (t.error == error) return g_lang == "ja" ? t.ja : t.en;
    ADD_FAILURE() << "no text of error " << error << " written down in kSystemTexts";
    return "";
}

HWND find_box(const Launcher &l, HWND menu) { return find_window_of(l.process.dwProcessId, L"#32770", menu); }

HWND wait_box(const Launcher &l, HWND menu, DWORD ms)
{
    HWND box = NULL;
    wait_until([&] { return (box = find_box(l, menu)) != NULL; }, ms);
    return box;
}

HWND find_progress_window(DWORD pid)
{
    return pid ? find_window_of(pid, kProgressClass, NULL) : FindWindowW(kProgressClass, NULL);
}

static bool pushed(HWND button)
{
    DWORD_PTR state = 0;
    SendMessageTimeoutW(button, BM_GETSTATE, 0, 0, SMTO_NORMAL, 5000, &state);
    return (state & BST_PUSHED) != 0;
}

// Whether the launcher has come to rest in a message loop: a message posted to the
// menu now is handled only after everything the launcher was doing. WaitForInputIdle
// answers only the first time (Wine 8 returns at once while the job runs, as Windows
// documents), so the message is one whose handling shows from outside and changes
// nothing that a test looks at: BM_SETSTATE, which draws a button pushed (it tells
// the menu nothing), read back with BM_GETSTATE, once each way. One that was
// dropped is posted again.
static bool at_rest(HWND menu)
{
    HWND button = GetDlgItem(menu, IDC_DETAIL_SERVICE);
    for (const bool push : {true, false}) {
        const bool handled = wait_until(
            [&] {
                PostMessageW(button, BM_SETSTATE, push, 0);
                return wait_until([&] { return pushed(button) == push; }, 1000);
            },
            20000);
        if (!handled) return false;
    }
    return true;
}

bool wait_for_menu_back(HWND menu)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(menu, &pid);
    if (!wait_while_busy(pid, "the menu to come back", [&] { return IsWindowVisible(menu) != 0; })) return false;
    if (at_rest(menu)) return true;
    ADD_FAILURE() << "the menu is back, but the launcher never came to rest in a message loop";
    return false;
}

std::wstring fresh_log(const wchar_t *dir, const wchar_t *var)
{
    const std::wstring log = fresh_dir(dir) + L"\\log.txt";
    SetEnvironmentVariableW(var, log.c_str());
    return log;
}

std::map<std::string, unsigned long> probe_launcher(const Launcher &l, const std::wstring &log)
{
    std::map<std::string, unsigned long> values;
    EXPECT_TRUE(call_library(l.process.hProcess, beside_test_program(L"probe.dll"), "probe_launcher"));
    Bytes data;
    read_file(log, &data);
    std::string text(data.begin(), data.end());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t start = text.rfind('\n');
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1) + " ";
    for (size_t at = 0, space; (space = line.find(' ', at)) != std::string::npos; at = space + 1) {
        const std::string pair = line.substr(at, space - at);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = pair.substr(0, eq);
        values[name] = strtoul(pair.c_str() + eq + 1, NULL, name.find("icon") == std::string::npos ? 10 : 16);
    }
    return values;
}

std::wstring box_text(HWND box)
{
    return window_text(GetDlgItem(box, 0xFFFF));
}

bool fits_screen_of(HWND box, HWND menu, RECT *work)
{
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(menu, MONITOR_DEFAULTTONEAREST), &info);
    RECT r;
    GetWindowRect(box, &r);
    *work = info.rcWork;
    return r.left >= work->left && r.top >= work->top && r.right <= work->right && r.bottom <= work->bottom;
}

void expect_failure_box(const Launcher &l, HWND menu, int button, DWORD error, const std::wstring &folder)
{
    HWND box = wait_box(l, menu);
    ASSERT_NE(nullptr, box) << "no failure box";
    EXPECT_EQ(item_text(menu, button), utf8(window_text(box))) << "the box's caption";
    const std::wstring text = box_text(box);
    const size_t reason_at = text.rfind(L'\n');
    std::wstring path = reason_at == std::wstring::npos ? L"" : text.substr(0, reason_at);
    path.erase(std::remove(path.begin(), path.end(), L'\n'), path.end());
    EXPECT_EQ(utf8(folder), utf8(path)) << "the folder, its lines joined";
    EXPECT_EQ(system_text(error), utf8(text.substr(reason_at + 1))) << "error " << error;
    EXPECT_EQ(std::wstring::npos, text.find(L"%1")) << "an insert left unfilled";
    RECT r, work;
    GetWindowRect(box, &r);
    EXPECT_TRUE(fits_screen_of(box, menu, &work)) << "the box (" << r.left << "," << r.top << ")-(" << r.right << ","
                                                  << r.bottom << ") is not inside the work area (" << work.left << ","
                                                  << work.top << ")-(" << work.right << "," << work.bottom << ")";
    EXPECT_TRUE(IsWindowVisible(menu)) << "the box came before the menu was back";
    EXPECT_EQ(nullptr, find_progress_window(l.process.dwProcessId))
        << "the progress window stayed with the box";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_until([&] { return !IsWindow(box); }, 10000)) << "the box did not close";
}

HWND start_and_wait_for_menu(Launcher &l, const std::wstring &exe, const wchar_t *cwd)
{
    if (!l.start(exe, cwd)) {
        ADD_FAILURE() << "could not start " << utf8(exe) << ": error " << GetLastError();
        return NULL;
    }
    HWND menu = l.wait_menu();
    if (!menu) ADD_FAILURE() << "no menu of " << utf8(exe) << " within 20 s";
    // Done with its start-up (its message loop waits for input): what a test then
    // does to it, a library loaded into it included, meets a launcher at rest.
    if (menu && WaitForInputIdle(l.process.hProcess, 10000) != 0) ADD_FAILURE() << "the launcher never went idle";
    return menu;
}

void close_menu(Launcher &l, HWND menu)
{
    PostMessageW(menu, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(0u, l.wait_exit());
}

HWND wait_progress(const Launcher &l, DWORD ms)
{
    HWND found = NULL;
    if (!wait_until([&] { return (found = find_progress_window(l.process.dwProcessId)) != NULL; }, ms))
        ADD_FAILURE() << "waited " << ms << " ms for the progress window";
    return found;
}

HWND start_slow(Launcher &l)
{
    HWND menu = start_and_wait_for_menu(l, launcher_build(L"fault-slow"));
    if (menu) {
        EXPECT_TRUE(inject_library(l.process.hProcess, beside_test_program(L"slow.dll")));
    }
    return menu;
}

bool run_as_limited_user(const Launcher &l)
{
    return inject_library(l.process.hProcess, beside_test_program(L"limited.dll"));
}

std::string left_in_temp(const std::wstring &temp)
{
    std::string out;
    for (const std::wstring &name : list_dir(temp)) out += utf8(name) + " ";
    for (const std::wstring &name : job_folders_in(system_temp_dir())) out += "system:" + utf8(name) + " ";
    return out;
}

DWORD WINAPI Broadcast::run(void *param)
{
    Broadcast *b = static_cast<Broadcast *>(param);
    const DWORD start = GetTickCount();
    SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)L"Environment");
    b->took = GetTickCount() - start;
    return 0;
}

bool Broadcast::send(DWORD ms)
{
    thread = CreateThread(NULL, 0, run, this, 0, NULL);
    return thread && WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
}

Broadcast::~Broadcast()
{
    if (thread) {
        WaitForSingleObject(thread, 30000);
        CloseHandle(thread);
    }
}

void RecordingBrowser::SetUp()
{
    // The recorder is a Unix program and sees only the Unix environment that Wine
    // started with: CTest names its log there, and the test reads it through Z:.
    char unix_log[1024];
    if (!GetEnvironmentVariableA("LOCKMERE_URL_LOG", unix_log, sizeof unix_log))
        FAIL() << "LOCKMERE_URL_LOG names no file for the address recorder";
    log = windows_path(unix_log);
    DeleteFileW(log.c_str());
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, NULL, 0,
                                             KEY_SET_VALUE, NULL, &key, NULL));
    RegSetValueExW(key, L"Browsers", 0, REG_SZ, (const BYTE *)g_recorder.c_str(),
                   (DWORD)(g_recorder.size() + 1) * sizeof(wchar_t));
    RegCloseKey(key);
}

std::vector<std::string> RecordingBrowser::urls()
{
    Bytes data;
    read_file(log, &data);
    std::vector<std::string> lines;
    std::string text(data.begin(), data.end()), line;
    for (char c : text) {
        if (c == '\n') { lines.push_back(line); line.clear(); }
        else line += c;
    }
    return lines;
}

std::vector<std::string> RecordingBrowser::wait_urls(size_t n)
{
    std::vector<std::string> got;
    wait_until([&] { return (got = urls()).size() >= n; }, 20000);
    return got;
}

MadeWindows *MadeWindows::s_watch;

MadeWindows::MadeWindows(DWORD launcher, bool with_shows) : pid(launcher), shows(with_shows)
{
    s_watch = this;
    ready = CreateEventW(NULL, TRUE, FALSE, NULL);
    thread = CreateThread(NULL, 0, run, this, 0, &thread_id);
    if (!thread || WaitForSingleObject(ready, 10000) != WAIT_OBJECT_0 || !hooked)
        ADD_FAILURE() << "no event hook to watch the launcher's windows with";
}

std::vector<std::string> MadeWindows::stop()
{
    if (thread) {
        // Behind whatever the hook had been told already.
        PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
        thread = NULL;
    }
    return classes;
}

MadeWindows::~MadeWindows()
{
    stop();
    CloseHandle(ready);
    s_watch = NULL;
}

DWORD WINAPI MadeWindows::run(void *param)
{
    MadeWindows *w = static_cast<MadeWindows *>(param);
    MSG msg;
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
    const DWORD last = w->shows ? EVENT_OBJECT_SHOW : EVENT_OBJECT_CREATE;
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_CREATE, last, NULL, seen, w->pid, 0, WINEVENT_OUTOFCONTEXT);
    w->hooked = hook != NULL;
    SetEvent(w->ready);
    while (hook && GetMessageW(&msg, NULL, 0, 0) > 0) DispatchMessageW(&msg);
    if (hook) UnhookWinEvent(hook);
    return 0;
}

void CALLBACK MadeWindows::seen(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    if (!s_watch || object != OBJID_WINDOW || child != CHILDID_SELF) return;
    if (event != EVENT_OBJECT_CREATE && event != EVENT_OBJECT_SHOW) return;
    wchar_t cls[64] = {0};
    if (!GetClassNameW(window, cls, 64)) {
        s_watch->classes.push_back("gone");
    } else if (!(GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
        s_watch->classes.push_back((event == EVENT_OBJECT_SHOW ? "shown " : "") + utf8(cls));
    }
}
