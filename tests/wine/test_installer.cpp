// A test payload: an installer that records what it saw (its own path, its
// command line, its working directory) and, when asked, waits for a signal
// before it exits. The launcher's environment reaches it unchanged:
//   LOCKMERE_TEST_RECORD     file to append the record to (UTF-8 lines)
//   LOCKMERE_TEST_HOLD       name of an event to wait for (at most two minutes)
//   LOCKMERE_TEST_EXIT_CODE  exit code to end with
//   LOCKMERE_TEST_CRASH      end as a crash does, with STATUS_ACCESS_VIOLATION
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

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

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    wchar_t record[MAX_PATH * 2];
    if (GetEnvironmentVariableW(L"LOCKMERE_TEST_RECORD", record, MAX_PATH * 2)) {
        HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            wchar_t module[MAX_PATH * 2], cwd[MAX_PATH * 2];
            GetModuleFileNameW(NULL, module, MAX_PATH * 2);
            GetCurrentDirectoryW(MAX_PATH * 2, cwd);
            put(file, "name", TEST_INSTALLER_NAME);
            put(file, "module", module);
            put(file, "cmdline", GetCommandLineW());
            put(file, "cwd", cwd);
            wchar_t pid[16];
            wsprintfW(pid, L"%lu", GetCurrentProcessId());
            put(file, "pid", pid);
            put(file, "end", L"");
            CloseHandle(file);
        }
    }
    wchar_t hold[256];
    if (GetEnvironmentVariableW(L"LOCKMERE_TEST_HOLD", hold, 256)) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, hold);
        if (event) {
            WaitForSingleObject(event, 120000);
            CloseHandle(event);
        }
    }
    wchar_t crash[8];
    if (GetEnvironmentVariableW(L"LOCKMERE_TEST_CRASH", crash, 8)) TerminateProcess(GetCurrentProcess(), 0xC0000005);
    wchar_t code[32];
    if (GetEnvironmentVariableW(L"LOCKMERE_TEST_EXIT_CODE", code, 32)) return _wtoi(code);
    return 0;
}
