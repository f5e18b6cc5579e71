// What an unelevated process of the same user tries against a running install
// job: tamper.exe JOB-FOLDER OWN-PROGRAM REPORT [SCRATCH-FILE]. Each attempt is one line of the
// REPORT file, "what=0" when it worked, else "what=<Win32 error>"; whatever worked is
// undone where that is possible, so that only the attempt itself is measured.
// The exit code is the number of attempts that worked, the file creation aside
// (only an access list stops that, and Wine keeps none).
#include <windows.h>

#include <stdio.h>

static DWORD outcome(BOOL ok)
{
    return ok ? 0 : (GetLastError() ? GetLastError() : ERROR_GEN_FAILURE);
}

static FILE *g_report;

static int report(const char *what, DWORD error)
{
    fprintf(g_report, "%s=%lu\n", what, error);
    return error == 0;
}

int wmain(int argc, wchar_t **argv)
{
    if ((argc != 4 && argc != 5) || !(g_report = _wfopen(argv[3], L"w"))) {
        fprintf(stderr, "usage: tamper JOB-FOLDER OWN-PROGRAM REPORT [SCRATCH-FILE]\n");
        return 100;
    }
    const wchar_t *folder = argv[1], *own = argv[2];
    wchar_t moved[MAX_PATH + 8], setup[MAX_PATH + 16], planted[MAX_PATH + 16];
    wsprintfW(moved, L"%s.away", folder);
    wsprintfW(setup, L"%s\\setup.exe", folder);
    wsprintfW(planted, L"%s\\version.dll", folder);
    int worked = 0;

    // The folder away, another one under its name.
    DWORD e = outcome(MoveFileW(folder, moved));
    if (e == 0) MoveFileW(moved, folder);
    worked += report("rename_folder", e);

    e = outcome(MoveFileW(setup, moved));
    if (e == 0) MoveFileW(moved, setup);
    worked += report("rename_setup", e);

    // Delete only where it could be undone: opened for delete, not closed with it.
    HANDLE h = CreateFileW(setup, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           0, NULL);
    e = outcome(h != INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    worked += report("delete_setup", e);

    h = CreateFileW(setup, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                    0, NULL);
    e = outcome(h != INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    worked += report("write_setup", e);

    // Replacing setup.exe by another program where it exists, putting one there
    // where it does not yet: a success is kept, to be seen.
    if (GetFileAttributesW(setup) != INVALID_FILE_ATTRIBUTES)
        worked += report("replace_setup", outcome(CopyFileW(own, setup, FALSE)));
    else
        worked += report("create_setup", outcome(CopyFileW(own, setup, TRUE)));

    // The decoder's scratch file, whose bytes are copied over setup.exe.
    if (argc == 5) {
        h = CreateFileW(argv[4], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                        OPEN_EXISTING, 0, NULL);
        e = outcome(h != INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        worked += report("write_scratch", e);
    }

    h = CreateFileW(planted, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, NULL);
    e = outcome(h != INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    report("create_file", e);

    fclose(g_report);
    return worked;
}
