// What an installer may leave behind in its folder after it exits, as a test
// installer's child: folder_user.exe MODE MILLISECONDS FOLDER.
//   stay    its working directory in FOLDER for that long, or until the test sets
//           kChildReleaseEvent (a helper that lives on)
//   delete  deletes FOLDER\setup.exe once its parent has exited, as a
//           self-deleting installer's helper does, and stays in FOLDER for that long
//   list    holds FOLDER open and lists it for that long (an indexer or a scanner)
#include <windows.h>

#include <wchar.h>

#include "test_env.h"

// Tells the installer that started this helper that it may exit now.
static void say_ready(void)
{
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, kChildReadyEvent);
    if (ready) {
        SetEvent(ready);
        CloseHandle(ready);
    }
}

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4) return 100;
    const wchar_t *mode = argv[1], *folder = argv[3];
    const DWORD ms = (DWORD)_wtol(argv[2]);
    if (!wcscmp(mode, L"list")) {
        HANDLE held = CreateFileW(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, NULL);
        say_ready();
        const DWORD start = GetTickCount();
        wchar_t pattern[MAX_PATH + 4];
        wsprintfW(pattern, L"%s\\*", folder);
        while (GetTickCount() - start < ms) {
            WIN32_FIND_DATAW found;
            HANDLE find = FindFirstFileW(pattern, &found);
            if (find != INVALID_HANDLE_VALUE) {
                while (FindNextFileW(find, &found)) {
                }
                FindClose(find);
            }
            Sleep(10);
        }
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        return 0;
    }
    const BOOL inside = SetCurrentDirectoryW(folder);
    say_ready();
    if (!inside) return 101;
    if (!wcscmp(mode, L"delete")) {
        wchar_t setup[MAX_PATH + 16];
        wsprintfW(setup, L"%s\\setup.exe", folder);
        for (int i = 0; i < 50 && !DeleteFileW(setup) && GetLastError() != ERROR_FILE_NOT_FOUND; i++) Sleep(20);
    }
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, kChildReleaseEvent);
    if (release && !wcscmp(mode, L"stay")) {
        WaitForSingleObject(release, ms);
    } else {
        Sleep(ms);
    }
    if (release) CloseHandle(release);
    return 0;
}
