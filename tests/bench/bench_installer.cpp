// The installer of the install-job benchmark: it writes the moment it started
// (QueryPerformanceCounter) to the file named by LOCKMERE_BENCH_STAMP, sets the
// event named by LOCKMERE_BENCH_DONE, if any, and exits. The build appends data to
// it to give it the size of a real installer.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    wchar_t path[MAX_PATH], done[64];
    if (GetEnvironmentVariableW(L"LOCKMERE_BENCH_STAMP", path, MAX_PATH)) {
        HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD put;
            WriteFile(f, &now, sizeof now, &put, NULL);
            CloseHandle(f);
        }
    }
    // Whoever timed the job need not look for the stamp while the job runs.
    if (GetEnvironmentVariableW(L"LOCKMERE_BENCH_DONE", done, 64)) {
        HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, done);
        if (e) {
            SetEvent(e);
            CloseHandle(e);
        }
    }
    return 0;
}
