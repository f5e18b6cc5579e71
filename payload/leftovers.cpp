// What an install leaves in its job folder once the installer has exited: setup.exe
// and the folder, and files of the installer's own. What someone still holds (a
// child the installer left running, a scanner) is tried again later, from the
// menu's timer, with growing pauses for up to a minute; what stays then is marked
// for deletion at the next restart where the launcher may and should mark it, the
// installer's own files with it.
#include "payload.h"

#include "bounded_text.h"
#include "launcher_names.h"

enum {
    MAX_LEFTOVERS = 8,
    FIRST_PAUSE_MS = 100,
    TRY_FOR_MS = 60000,
};

struct Leftover {
    wchar_t folder[MAX_PATH];
    int may_mark;
    DWORD since;  // the first try
    DWORD pause;  // until the next try
    DWORD due;    // the next try
};

static Leftover g_leftovers[MAX_LEFTOVERS];
static int g_leftover_count;

static int gone(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Calls `visit(path, is_folder)` for every entry of `folder`; a link or junction is
// an entry like a file, never entered. An entry whose path does not fit is passed
// over.
static void each_entry(const wchar_t *folder, void (*visit)(const wchar_t *path, int is_folder))
{
    wchar_t pattern[MAX_PATH];
    if (!text_format(pattern, MAX_PATH, L"%s\\*", folder)) return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const wchar_t *name = found.cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
        wchar_t path[MAX_PATH];
        if (!text_format(path, MAX_PATH, L"%s\\%s", folder, name)) continue;
        const DWORD attributes = found.dwFileAttributes;
        visit(path, (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT));
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

int remove_job_folder(const wchar_t *folder)
{
    // What the installer left beside setup.exe is its own: a second stage it started
    // may not have loaded or opened it yet. It is never deleted here, only marked
    // with the folder when the tries end.
    wchar_t setup[MAX_PATH];
    if (text_format(setup, MAX_PATH, L"%s\\%s", folder, kSetupName)) DeleteFileW(setup);  // the folder's removal decides
    return RemoveDirectoryW(folder) || gone(GetLastError());
}

static void mark_entry(const wchar_t *path, int is_folder)
{
    if (is_folder) mark_job_tree(path);
    else MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);  // result not looked at: nothing else to do
}

void mark_job_tree(const wchar_t *folder)
{
    // Deleted at the restart in the order marked: what is inside before its folder.
    each_entry(folder, mark_entry);
    MoveFileExW(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);  // result not looked at, as above
}

static void forget(int i)
{
    g_leftovers[i] = g_leftovers[--g_leftover_count];
}

static void give_up(int i)
{
    if (g_leftovers[i].may_mark) mark_job_tree(g_leftovers[i].folder);
    forget(i);
}

void keep_leftover(const wchar_t *folder, int may_mark)
{
    // With the table full, the oldest is given up on now (forget reorders the table).
    if (g_leftover_count == MAX_LEFTOVERS) {
        int oldest = 0;
        for (int i = 1; i < g_leftover_count; i++)
            if ((LONG)(g_leftovers[i].since - g_leftovers[oldest].since) < 0) oldest = i;
        give_up(oldest);
    }
    Leftover *l = &g_leftovers[g_leftover_count];
    if (!text_copy(l->folder, MAX_PATH, folder)) return;
    l->may_mark = may_mark;
    l->since = GetTickCount();
    l->pause = FIRST_PAUSE_MS;
    l->due = l->since + FIRST_PAUSE_MS;
    g_leftover_count++;
}

DWORD next_leftover_try(void)
{
    const DWORD now = GetTickCount();
    DWORD wait = 0;
    for (int i = 0; i < g_leftover_count; i++) {
        const LONG left = (LONG)(g_leftovers[i].due - now);
        const DWORD in = left > 0 ? (DWORD)left : 1;
        if (wait == 0 || in < wait) wait = in;
    }
    return wait;
}

DWORD retry_leftovers(void)
{
    const DWORD now = GetTickCount();
    for (int i = g_leftover_count - 1; i >= 0; i--) {
        Leftover *l = &g_leftovers[i];
        if ((LONG)(l->due - now) > 0) continue;
        if (remove_job_folder(l->folder)) {
            forget(i);
            continue;
        }
        const DWORD tried_for = now - l->since;
        if (tried_for >= TRY_FOR_MS) {
            give_up(i);
            continue;
        }
        l->pause *= 2;
        const DWORD until_end = TRY_FOR_MS - tried_for;
        l->due = now + (l->pause < until_end ? l->pause : until_end);
    }
    return next_leftover_try();
}

void end_leftovers(void)
{
    while (g_leftover_count > 0) {
        if (remove_job_folder(g_leftovers[0].folder)) forget(0);
        else give_up(0);
    }
}
