// The start-up clean-up: job folders that an earlier boot left in the system's
// temporary folders (what an installer or its child still held, the installer's
// own files, a folder kept for someone's restart marks). Each is removed only
// when the launcher can prove it is a job's own: opened without following a link,
// Administrators the owner, the job's access list, made before this boot (one of
// this boot may still hold a second stage's files, or another session's running
// job). Nothing is ever entered through a link.
#include "payload.h"

#include <aclapi.h>

#include "bounded_text.h"
#include "job_security.h"
#include "launcher_names.h"
#include "nt_files.h"

enum { MAX_CLEAN_DEPTH = 16 };

static const ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Proof {
    JobSecurity security;
    LARGE_INTEGER boot;
};

static int same_acl(ACL *a, ACL *b)
{
    if (!a || !b || a->AceCount != b->AceCount) return 0;
    for (DWORD i = 0; i < a->AceCount; i++) {
        ACE_HEADER *x, *y;
        if (!GetAce(a, i, (void **)&x) || !GetAce(b, i, (void **)&y)) return 0;
        if (x->AceSize != y->AceSize || memcmp(x, y, x->AceSize) != 0) return 0;
    }
    return 1;
}

// Administrators the owner and the job's own access list, as the folder's handle reads them.
static int is_jobs_own(HANDLE folder, Proof *proof)
{
    PSID owner = NULL;
    ACL *dacl = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, NULL,
                        &dacl, NULL, &descriptor) != ERROR_SUCCESS)
        return 0;
    const int own = owner && EqualSid(owner, proof->security.administrators) &&
                    same_acl(dacl, (ACL *)proof->security.acl);
    LocalFree(descriptor);
    return own;
}

// Deletes what is in the folder open as `folder`, by handle relative to it, links
// as themselves; 1 when nothing is left.
static int empty_folder(HANDLE folder, int depth);

struct Emptying {
    HANDLE folder;
    int depth;
    int left;  // entries that stay
};

static int delete_entry(void *context, const FolderEntry *entry)
{
    Emptying *e = (Emptying *)context;
    HANDLE h;
    const int is_link = (entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const int is_folder = (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link;
    if (nt_open(e->folder, entry->name, entry->length, DELETE | FILE_READ_ATTRIBUTES | (is_folder ? FILE_LIST_DIRECTORY : 0),
                kShareAll, 0, &h)) {
        e->left++;
        return 1;
    }
    // A link the system followed leads elsewhere: never touched.
    int gone = 0;
    if (opened_as_listed(h, entry)) {
        if (is_folder && e->depth < MAX_CLEAN_DEPTH && !empty_folder(h, e->depth + 1)) gone = 0;
        else gone = nt_delete(h) == 0;
    }
    CloseHandle(h);
    if (!gone) e->left++;
    return 1;
}

static int empty_folder(HANDLE folder, int depth)
{
    Emptying e = {folder, depth, 0};
    if (nt_each_entry(folder, NULL, delete_entry, &e)) return 0;
    return e.left == 0;
}

struct Search {
    HANDLE dir;
    const wchar_t *path;  // of dir, ending in a backslash
    Proof *proof;
};

static int is_job_name(const FolderEntry *entry)
{
    const size_t prefix = sizeof kJobFolderPrefix / sizeof kJobFolderPrefix[0] - 1;
    const size_t suffix = sizeof kJobFolderSuffix / sizeof kJobFolderSuffix[0] - 1;
    return entry->length == prefix + JOB_FOLDER_DIGITS + suffix &&
           _wcsnicmp(entry->name, kJobFolderPrefix, prefix) == 0 &&
           _wcsnicmp(entry->name + entry->length - suffix, kJobFolderSuffix, suffix) == 0;
}

static int clean_if_ours(void *context, const FolderEntry *entry)
{
    Search *s = (Search *)context;
    if (!is_job_name(entry)) return 1;
    if ((entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(entry->attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
    // Held without delete sharing from here on: it stays what was proved.
    HANDLE folder;
    if (nt_open(s->dir, entry->name, entry->length, DELETE | READ_CONTROL | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_DIRECTORY_FILE, &folder))
        return 1;  // in use, or gone
    ULONG attributes = 0;
    LARGE_INTEGER created;
    created.QuadPart = 0;
    wchar_t path[MAX_PATH];
    const int fits = text_copy(path, MAX_PATH, s->path) && text_append_n(path, MAX_PATH, entry->name, entry->length);
    if (fits && opened_as_listed(folder, entry) && !nt_basic_info(folder, &attributes, &created) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && created.QuadPart > 0 &&
        created.QuadPart < s->proof->boot.QuadPart && is_jobs_own(folder, s->proof) && !pending_rename_inside(path)) {
        if (empty_folder(folder, 0)) nt_delete(folder);  // what is in use stays for a later start
    }
    CloseHandle(folder);
    return 1;
}

static void clean_in(const wchar_t *name, Proof *proof)
{
    wchar_t windows[MAX_PATH], path[MAX_PATH], nt_path[MAX_PATH + 8];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const wchar_t *separator = windows[n - 1] == L'\\' ? L"" : L"\\";
    if (!text_format(path, MAX_PATH, L"%s%s%s\\", windows, separator, name)) return;
    if (!text_format(nt_path, MAX_PATH + 8, L"\\??\\%s", path)) return;
    HANDLE dir;
    if (nt_open(NULL, nt_path, wcslen(nt_path), FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll, FILE_DIRECTORY_FILE,
                &dir))
        return;
    Search s = {dir, path, proof};
    wchar_t mask[16];
    if (text_format(mask, 16, L"%s*%s", kJobFolderPrefix, kJobFolderSuffix)) nt_each_entry(dir, mask, clean_if_ours, &s);
    CloseHandle(dir);
}

void clean_earlier_job_folders(void)
{
    BOOL elevated = FALSE;
    if (!launcher_is_elevated(&elevated) || !elevated) return;
    Proof proof;
    if (!nt_boot_time(&proof.boot)) {
        if (make_job_security(&proof.security, TRUE)) {
            clean_in(L"SystemTemp", &proof);
            clean_in(L"Temp", &proof);
        }
        free_job_security(&proof.security);
    }
}
