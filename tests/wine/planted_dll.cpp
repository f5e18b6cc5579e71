// A library that should never be loaded: copied under the names of system
// libraries into a download folder beside the launcher and into its working
// directory. When a process loads it anyway, it appends "library|process" to the
// file named by LOCKMERE_PLANTED_LOG and refuses to load.
#include <windows.h>

#include "test_env.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t log[MAX_PATH], library[MAX_PATH], process[MAX_PATH], line[3 * MAX_PATH];
    if (GetEnvironmentVariableW(kPlantedLogVar, log, MAX_PATH)) {
        GetModuleFileNameW(self, library, MAX_PATH);
        GetModuleFileNameW(NULL, process, MAX_PATH);
        wsprintfW(line, L"%s|%s\n", library, process);
        char utf8[4 * 3 * MAX_PATH];
        int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8, NULL, NULL);
        HANDLE f = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD put;
            if (n > 1) WriteFile(f, utf8, (DWORD)(n - 1), &put, NULL);
            CloseHandle(f);
        }
    }
    return FALSE;
}
