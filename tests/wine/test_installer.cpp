// A test payload: an installer that records what it saw (its own path, its
// command line, its working directory) and, when asked, waits for a signal
// before it exits. The launcher's environment reaches it unchanged:
//   LOCKMERE_TEST_RECORD     file to append the record to (UTF-8 lines)
//   LOCKMERE_TEST_HOLD       name of an event to wait for (at most two minutes)
//   LOCKMERE_TEST_EXIT_CODE  exit code to end with
//   LOCKMERE_TEST_CRASH      end as a crash does, with STATUS_ACCESS_VIOLATION
//   LOCKMERE_TEST_BROADCAST  after the record, broadcast WM_SETTINGCHANGE with a plain
//                            SendMessageW and append a second record, name=broadcast,
//                            with the milliseconds it took
//   LOCKMERE_TEST_SELF_OPENS also record what real installers do to their own file:
//                            open it with no sharing, open it for DELETE, rename it
//                            (and back), delete it; "ok" or the Win32 error for each
//   LOCKMERE_TEST_CHILD      a command line to start, with the installer's folder in
//                            quotes appended, just before the installer exits; the
//                            installer exits once it has set kChildReadyEvent
//   LOCKMERE_TEST_LEAVE      leave files of its own in its folder, as installers
//                            that unpack beside themselves do: kLeftFile and
//                            kLeftFolder\kLeftFile
// Each record also says whether the installer could read its own file and write
// a file into its folder, as real installers do, and whether the launcher's
// progress window was still there when it started.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "test_env.h"

#if TEST_INSTALLER_SERVICE
#define TEST_INSTALLER_NAME L"service"
#else
#define TEST_INSTALLER_NAME L"main"
#endif

static void put(HANDLE file, const char *key, const wchar_t *value)
{
    char text[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, NULL, NULL);
    char line[4200];
    int len = snprintf(line, sizeof line, "%s=%s\n", key, n > 0 ? text : "");
    DWORD written = 0;
    if (len > 0) WriteFile(file, line, (DWORD)len, &written, NULL);
}

static HANDLE open_record(const wchar_t *record)
{
    return CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

// Reads the first bytes of the installer's own file, as a self-extracting one would.
static const wchar_t *read_self(const wchar_t *module)
{
    HANDLE self = CreateFileW(module, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (self == INVALID_HANDLE_VALUE) return L"failed";
    char head[2] = {0, 0};
    DWORD got = 0;
    const BOOL ok = ReadFile(self, head, 2, &got, NULL) && got == 2 && head[0] == 'M' && head[1] == 'Z';
    CloseHandle(self);
    return ok ? L"ok" : L"failed";
}

// Writes and removes a file in the installer's own folder.
static const wchar_t *write_beside(const wchar_t *module)
{
    wchar_t path[MAX_PATH * 2];
    lstrcpynW(path, module, MAX_PATH * 2 - 16);
    wchar_t *slash = wcsrchr(path, L'\\');
    if (!slash) return L"failed";
    lstrcpyW(slash + 1, L"unpacked.dat");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) return L"failed";
    DWORD put = 0;
    const BOOL ok = WriteFile(file, "data", 4, &put, NULL) && put == 4;
    CloseHandle(file);
    return ok ? L"ok" : L"failed";
}

static const wchar_t *outcome(BOOL ok, wchar_t *text)
{
    if (ok) return L"ok";
    wsprintfW(text, L"%lu", GetLastError());
    return text;
}

static void put_opens(HANDLE file, const wchar_t *module)
{
    wchar_t text[16], moved[MAX_PATH * 2 + 8];
    HANDLE self = CreateFileW(module, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    put(file, "open_exclusive", outcome(self != INVALID_HANDLE_VALUE, text));
    if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
    self = CreateFileW(module, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0,
                       NULL);
    put(file, "open_delete", outcome(self != INVALID_HANDLE_VALUE, text));
    if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
    wsprintfW(moved, L"%s.moved", module);
    const BOOL renamed = MoveFileW(module, moved);
    put(file, "rename_self", outcome(renamed, text));
    if (renamed) MoveFileW(moved, module);
    put(file, "delete_self", outcome(DeleteFileW(module), text));
}

// Starts `command` with the installer's folder appended, as an installer leaves a
// helper behind.
static void start_child(const wchar_t *command, const wchar_t *module)
{
    wchar_t line[MAX_PATH * 4];
    wsprintfW(line, L"%s \"%s", command, module);
    wchar_t *slash = wcsrchr(line, L'\\');
    if (!slash) return;
    lstrcpyW(slash, L"\"");
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // The helper says when it has the folder: only then may the installer exit.
    HANDLE ready = CreateEventW(NULL, TRUE, FALSE, kChildReadyEvent);
    if (CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        if (ready) WaitForSingleObject(ready, 20000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (ready) CloseHandle(ready);
}

// kLeftFile and kLeftFolder\kLeftFile beside the installer.
static void leave_files(void)
{
    wchar_t path[MAX_PATH * 2];
    GetModuleFileNameW(NULL, path, MAX_PATH * 2);
    wchar_t *slash = wcsrchr(path, L'\\');
    if (!slash) return;
    wsprintfW(slash + 1, L"%s", kLeftFolder);
    CreateDirectoryW(path, NULL);
    const wchar_t *files[2] = {L"", kLeftFolder};
    for (const wchar_t *in : files) {
        wsprintfW(slash + 1, in[0] ? L"%s\\%s" : L"%s%s", in, kLeftFile);
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        DWORD put = 0;
        if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, "left", 4, &put, NULL);
            CloseHandle(file);
        }
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    wchar_t record[MAX_PATH * 2];
    const BOOL recording = GetEnvironmentVariableW(kRecordVar, record, MAX_PATH * 2) != 0;
    wchar_t flag[8];
    // Before the record: a test that has read the record finds them there.
    if (GetEnvironmentVariableW(kLeaveVar, flag, 8)) leave_files();
    if (GetEnvironmentVariableW(kMarkSelfVar, flag, 8)) {
        // As a self-deleting installer does: its own file goes at the restart.
        wchar_t module[MAX_PATH * 2];
        GetModuleFileNameW(NULL, module, MAX_PATH * 2);
        MoveFileExW(module, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    if (recording) {
        HANDLE file = open_record(record);
        if (file != INVALID_HANDLE_VALUE) {
            wchar_t module[MAX_PATH * 2], cwd[MAX_PATH * 2];
            GetModuleFileNameW(NULL, module, MAX_PATH * 2);
            GetCurrentDirectoryW(MAX_PATH * 2, cwd);
            put(file, "name", TEST_INSTALLER_NAME);
            put(file, "module", module);
            put(file, "cmdline", GetCommandLineW());
            put(file, "cwd", cwd);
            wchar_t temp[MAX_PATH * 2];
            put(file, "temp", GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH * 2) ? temp : L"");
            wchar_t pid[16];
            wsprintfW(pid, L"%lu", GetCurrentProcessId());
            put(file, "pid", pid);
            put(file, "read_self", read_self(module));
            put(file, "write_folder", write_beside(module));
            // The launcher's progress window must be gone before its installer starts.
            put(file, "progress_window", FindWindowW(kProgressClass, NULL) ? L"shown" : L"none");
            if (GetEnvironmentVariableW(kSelfOpensVar, flag, 8)) put_opens(file, module);
            put(file, "end", L"");
            CloseHandle(file);
        }
    }
    if (recording && GetEnvironmentVariableW(kBroadcastVar, flag, 8)) {
        // What an installer does after changing PATH: every top-level window must answer.
        const DWORD start = GetTickCount();
        SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)L"Environment");
        wchar_t took[16];
        wsprintfW(took, L"%lu", GetTickCount() - start);
        HANDLE file = open_record(record);
        if (file != INVALID_HANDLE_VALUE) {
            put(file, "name", L"broadcast");
            put(file, "broadcast_ms", took);
            put(file, "end", L"");
            CloseHandle(file);
        }
    }
    wchar_t hold[256];
    if (GetEnvironmentVariableW(kHoldVar, hold, 256)) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, hold);
        if (event) {
            WaitForSingleObject(event, 120000);
            CloseHandle(event);
        }
    }
    wchar_t child[MAX_PATH * 2];
    if (GetEnvironmentVariableW(kChildVar, child, MAX_PATH * 2)) {
        wchar_t module[MAX_PATH * 2];
        GetModuleFileNameW(NULL, module, MAX_PATH * 2);
        start_child(child, module);
    }
    wchar_t crash[8];
    if (GetEnvironmentVariableW(kCrashVar, crash, 8)) TerminateProcess(GetCurrentProcess(), 0xC0000005);
    wchar_t code[32];
    if (GetEnvironmentVariableW(kExitCodeVar, code, 32)) return _wtoi(code);
    return 0;
}
