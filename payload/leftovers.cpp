// What an install leaves in its job folder once the installer has exited: setup.exe
// and the folder, and files of the installer's own. What someone still holds (a
// child the installer left running, a scanner) is tried again later, from the
// menu's timer, with growing pauses for up to a minute. Every try goes through the
// folder's own handle, held from its creation without delete sharing: the name
// cannot be freed while the launcher runs, so no link can take it. What stays when
// the tries end is marked for deletion at the next restart only in SystemTemp,
// where nobody but administrators may create a name; in Temp it stays, the
// Administrators' own, for the start-up clean-up after the restart.
#include "payload.h"

#include "bounded_text.h"
#include "launcher_names.h"
#include "nt_files.h"
#include "nt_path.h"
#include "run_log.h"

enum {
    MAX_LEFTOVERS = 8,
    FIRST_PAUSE_MS = 100,
    TRY_FOR_MS = 60000,
    // Deeper folders of an installer's own stay unmarked.
    MAX_MARK_DEPTH = 16,
};

struct Leftover {
    JobFolder folder;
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

static const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// 1 when `entry`, an entry of a pending rename ("\??\C:\...", a target may start
// with "!", older forms with "*"), names `nt_folder` or a path inside it.
static int names_inside(const wchar_t *entry, const wchar_t *nt_folder, size_t folder_length)
{
    while (*entry == L'!' || *entry == L'*') entry++;
    if (!entry[0]) return 0;
    wchar_t nt_entry[MAX_PATH + 8];
    const wchar_t *path = entry;
    if (entry[0] != L'\\') {
        if (!nt_path_of(entry, nt_entry, MAX_PATH + 8)) return 0;
        path = nt_entry;
    } else if (entry[1] == L'\\' && (entry[2] == L'?' || entry[2] == L'.') && entry[3] == L'\\') {
        if (!nt_path_of(entry, nt_entry, MAX_PATH + 8)) return 0;
        path = nt_entry;
    }
    if (_wcsnicmp(path, nt_folder, folder_length) != 0) return 0;
    return path[folder_length] == 0 || path[folder_length] == L'\\';
}

static int value_names_inside(HKEY key, const wchar_t *value, const wchar_t *nt_folder, size_t folder_length)
{
    DWORD type = 0, size = 0;
    LONG read = RegQueryValueExW(key, value, NULL, &type, NULL, &size);
    if (read == ERROR_FILE_NOT_FOUND) return 0;
    // A value that cannot be read may name anything: the folder stays.
    if (read != ERROR_SUCCESS) return 1;
    if (type != REG_MULTI_SZ && type != REG_SZ) return 0;
    const DWORD room = size + 2 * sizeof(wchar_t);
    wchar_t *text = (wchar_t *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, room);
    if (!text) return 1;
    DWORD got = size;
    read = RegQueryValueExW(key, value, NULL, &type, (BYTE *)text, &got);
    int found = read != ERROR_SUCCESS;
    const wchar_t *end = text + (got < size ? got : size) / sizeof(wchar_t);
    for (const wchar_t *at = text; !found && at < end; at += wcslen(at) + 1)
        if (*at) found = names_inside(at, nt_folder, folder_length);
    HeapFree(GetProcessHeap(), 0, text);
    return found;
}

int pending_rename_inside(const wchar_t *folder)
{
    wchar_t nt_folder[MAX_PATH + 8];
    if (!nt_path_of(folder, nt_folder, MAX_PATH + 8)) return 1;
    HKEY key;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return 0;
    if (opened != ERROR_SUCCESS) return 1;
    const size_t length = wcslen(nt_folder);
    const int found = value_names_inside(key, L"PendingFileRenameOperations", nt_folder, length) ||
                      value_names_inside(key, L"PendingFileRenameOperations2", nt_folder, length);
    RegCloseKey(key);
    return found;
}

static int count_entry(void *context, const FolderEntry *)
{
    ++*(int *)context;
    return 0;  // one is enough
}

struct SetupLookup {
    FolderEntry *entry;
    int *found;
};

static int find_entry(void *context, const FolderEntry *entry)
{
    const SetupLookup *l = (const SetupLookup *)context;
    if (entry->length != wcslen(kSetupName) || _wcsnicmp(entry->name, kSetupName, entry->length) != 0) return 1;
    *l->entry = *entry;  // its name points into the listing: not read after
    *l->found = 1;
    return 0;
}

static const ACCESS_MASK kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
static const ULONG kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens the job folder again relative to its parent, as itself (a link at its
// name is opened as the link), and only when it is the very folder that was made:
// another object under its name is reported as ours being gone, and never touched.
static DWORD reopen(const JobFolder *f, ACCESS_MASK access, HANDLE *opened)
{
    const wchar_t *name = f->path + f->name_at;
    DWORD error = nt_open(f->parent, name, wcslen(name), access, kHoldShare, FILE_DIRECTORY_FILE, opened);
    if (error) return error == ERROR_DIRECTORY ? ERROR_FILE_NOT_FOUND : error;
    LARGE_INTEGER index;
    if (nt_file_index(*opened, &index) || index.QuadPart != f->index.QuadPart) {
        CloseHandle(*opened);
        *opened = INVALID_HANDLE_VALUE;
        return ERROR_FILE_NOT_FOUND;
    }
    return 0;
}

void release_job_folder(JobFolder *f)
{
    if (f->held != INVALID_HANDLE_VALUE) CloseHandle(f->held);
    if (f->parent != INVALID_HANDLE_VALUE) CloseHandle(f->parent);
    f->held = f->parent = INVALID_HANDLE_VALUE;
}

static int try_removing(JobFolder *f)
{
    if (f->held == INVALID_HANDLE_VALUE) {
        const DWORD error = reopen(f, kHoldAccess, &f->held);
        if (error) return gone(error) ? FOLDER_GONE : FOLDER_TRY_AGAIN;
    }
    // What the installer left beside setup.exe is its own: a second stage it started
    // may not have loaded or opened it yet. It is never deleted here. setup.exe is
    // deleted as the listing shows it: a link that someone put in its place is
    // deleted as itself, or, where the system follows it whatever it is opened with
    // (Wine), let be.
    FolderEntry listed;
    int found = 0;
    SetupLookup lookup = {&listed, &found};
    DWORD error = nt_each_entry(f->held, kSetupName, find_entry, &lookup);
    if (error) return FOLDER_TRY_AGAIN;
    if (found) {
        HANDLE setup;
        error = nt_open(f->held, kSetupName, wcslen(kSetupName), DELETE | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_NON_DIRECTORY_FILE, &setup);
        if (!error) {
            error = opened_as_listed(setup, &listed) ? nt_delete(setup) : ERROR_ACCESS_DENIED;
            CloseHandle(setup);
        }
        if (error && !gone(error)) return FOLDER_TRY_AGAIN;
    }
    // Listed first: a folder that is not empty is not asked to go (Wine would
    // take the request and keep the folder when its handle closes).
    int entries = 0;
    if (nt_each_entry(f->held, NULL, count_entry, &entries) || entries) return FOLDER_TRY_AGAIN;
    // Someone's mark for the restart goes through the folder's name: the folder
    // keeps the name until then.
    if (f->place == JOB_IN_WINDOWS_TEMP && pending_rename_inside(f->path)) return FOLDER_LEFT_TO_THE_RESTART;
    // The hold shares no deleting, so our own DELETE open waits for it to close.
    // In the moment between, only one with DELETE on the folder (an administrator,
    // the installer's own elevated child) could rename or swap it, and whatever then
    // stands at its name has another file index: it is let be. A process that has
    // the folder open (a child's working directory) refuses the DELETE open, and a
    // DELETE open refuses it in turn: the folder stays until a later try.
    CloseHandle(f->held);
    f->held = INVALID_HANDLE_VALUE;
    HANDLE doomed;
    if (!reopen(f, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, &doomed)) {
        nt_delete(doomed);  // whether it went is seen below
        CloseHandle(doomed);
    }
    // Held again unless it went (what came in meanwhile keeps it, under Wine too).
    error = reopen(f, kHoldAccess, &f->held);
    return gone(error) ? FOLDER_GONE : FOLDER_TRY_AGAIN;
}

int remove_job_folder(JobFolder *f)
{
    const int result = try_removing(f);
    if (result == FOLDER_GONE) run_log(L"removed %s", f->path);
    if (result == FOLDER_LEFT_TO_THE_RESTART)
        run_log(L"stays until the restart, empty: %s (a pending rename names a path inside it)", f->path);
    return result;
}

struct MarkWalk {
    const wchar_t *folder;
    HANDLE held;
    int depth;
};

static void mark_tree(HANDLE held, const wchar_t *folder, int depth);

static int mark_entry(void *context, const FolderEntry *entry)
{
    const MarkWalk *w = (const MarkWalk *)context;
    wchar_t path[MAX_PATH];
    if (!text_format(path, MAX_PATH, L"%s\\", w->folder) || !text_append_n(path, MAX_PATH, entry->name, entry->length))
        return 1;  // passed over
    const int is_link = (entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((entry->attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link && w->depth < MAX_MARK_DEPTH) {
        HANDLE inner;
        if (!nt_open(w->held, entry->name, entry->length, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_DIRECTORY_FILE, &inner)) {
            if (opened_as_listed(inner, entry)) mark_tree(inner, path, w->depth + 1);
            CloseHandle(inner);
        }
        return 1;
    }
    MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);  // result not looked at: nothing else to do
    return 1;
}

// Deleted at the restart in the order marked: what is inside before its folder.
static void mark_tree(HANDLE held, const wchar_t *folder, int depth)
{
    MarkWalk w = {folder, held, depth};
    nt_each_entry(held, NULL, mark_entry, &w);  // what could not be listed stays unmarked
    MoveFileExW(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void mark_job_tree(JobFolder *f)
{
    if (f->held == INVALID_HANDLE_VALUE && reopen(f, kHoldAccess, &f->held)) return;  // gone, or not to be listed
    mark_tree(f->held, f->path, 0);
}

static void forget(int i)
{
    release_job_folder(&g_leftovers[i].folder);
    g_leftovers[i] = g_leftovers[--g_leftover_count];
}

static void give_up(int i)
{
    JobFolder *f = &g_leftovers[i].folder;
    if (f->place == JOB_IN_SYSTEM_TEMP) {
        mark_job_tree(f);
        run_log(L"stays, marked for deletion at the restart: %s", f->path);
    } else if (f->place == JOB_IN_WINDOWS_TEMP) {
        run_log(L"stays, for the launcher's first start after the restart: %s", f->path);
    } else {
        run_log(L"stays in the temporary directory: %s", f->path);
    }
    forget(i);
}

void keep_leftover(const JobFolder *folder)
{
    // With the table full, the oldest is given up on now (forget reorders the table).
    if (g_leftover_count == MAX_LEFTOVERS) {
        int oldest = 0;
        for (int i = 1; i < g_leftover_count; i++)
            if ((LONG)(g_leftovers[i].since - g_leftovers[oldest].since) < 0) oldest = i;
        give_up(oldest);
    }
    Leftover *l = &g_leftovers[g_leftover_count];
    l->folder = *folder;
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
        // One past its time is due now: 0 would say none is left.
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
        if (remove_job_folder(&l->folder) != FOLDER_TRY_AGAIN) {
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
        if (remove_job_folder(&g_leftovers[0].folder) != FOLDER_TRY_AGAIN)
            forget(0);
        else
            give_up(0);
    }
}
