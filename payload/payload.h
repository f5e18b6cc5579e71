// Payload installation: the install job and the in-place decode of the payload file.
#ifndef LOCKMERE_PAYLOAD_PAYLOAD_H
#define LOCKMERE_PAYLOAD_PAYLOAD_H

#include <windows.h>

#include "lzma_alone.h"

// What the caller of an install job is told while it runs; either may be NULL.
struct InstallObserver {
    // After every decode step: the bytes decoded so far and the size the payload states.
    void (*decoded)(void *context, UInt64 done, UInt64 total);
    // Just before the installer is started.
    void (*starting)(void *context);
    void *context;
};

// Why an install job ended before its installer ran.
struct InstallFailure {
    DWORD error;  // the Win32 error (ERROR_FILE_CORRUPT for a damaged payload)
    // The temporary directory, when the error concerns it (missing, not a folder,
    // not writable, full, too long for the paths); else empty.
    wchar_t folder[MAX_PATH];
};

// Unpacks the MODULE resource `name` as setup.exe into a fresh folder (in the
// system's temporary folder when the launcher has administrator rights, else in
// the user's temporary directory), runs it and waits for it, answering messages
// sent to this thread meanwhile, and removes every file and folder it made; what
// stays (someone holds it, or the installer left files of its own beside it) is
// kept for retry_leftovers. The folder's name is "lcm", eight hex digits from the
// system's random generator and ".tmp", made in one step. Returns 1 when the installer ran (whatever it returned), else
// 0 with *failure filled. `observer` and `failure` may be NULL.
int install_payload(const wchar_t *name, const InstallObserver *observer, InstallFailure *failure);

// The longest command line CreateProcessW takes, with its zero.
enum { MAX_COMMAND_LINE = 32767 };

// What an unattended install adds: the arguments handed to the installer after
// its quoted path, and what the installer returned.
struct InstallRequest {
    const wchar_t *tail;  // as it stands, after one space; NULL or empty: no arguments
    DWORD exit_code;      // GetExitCodeProcess's, once the installer ran
};

// install_payload with `request` (may be NULL: as install_payload). A tail too long
// for any setup.exe path to fit before it in MAX_COMMAND_LINE is refused with
// ERROR_INVALID_PARAMETER before anything is made.
int install_payload_with(const wchar_t *name, InstallRequest *request, const InstallObserver *observer,
                         InstallFailure *failure);

// Both installers, decoded into `dir` (made when missing) as kExtractedMain and
// kExtractedService, each written under a fresh random name and renamed on its
// open handle once decoded and verified; an existing name is never overwritten
// (ERROR_FILE_EXISTS). On any failure neither final name is left. 0 or the error.
DWORD extract_payloads(const wchar_t *dir);

// The session ends: what the running job has made is marked for deletion at the
// next restart, and every leftover is tried once more and marked, for a job
// folder in SystemTemp only.
void mark_what_stays(void);

// Where a job folder lies: what may be marked for the restart, and what must wait
// for someone else's marks.
enum JobPlace {
    JOB_IN_USER_TEMP,     // the user's TMP: never marked
    JOB_IN_WINDOWS_TEMP,  // <windows>\Temp: never marked; kept while a pending rename names a path inside
    JOB_IN_SYSTEM_TEMP,   // <windows>\SystemTemp: only administrators create names there; marked
};

// A job folder as the job holds it, from its creation until it is removed or the
// launcher exits. The hold has no DELETE access and shares no deleting: nobody
// may rename or remove the folder meanwhile, so its name never comes free, while
// the installer and its children may still open it as before (as their working
// directory too). Everything inside is opened relative to `held`; the folder
// itself is reopened only relative to `parent`, and only when its file index is
// the one recorded at its creation.
struct JobFolder {
    wchar_t path[MAX_PATH];
    size_t name_at;        // where the folder's own name starts in `path`
    HANDLE parent;         // the temporary directory it was made in, open from the start
    HANDLE held;           // INVALID_HANDLE_VALUE when a reopen failed: the next try reopens
    LARGE_INTEGER index;   // the folder's file index at its creation
    int place;             // a JobPlace
};
// Closes what `folder` holds.
void release_job_folder(JobFolder *folder);

// Job folders that could not be removed at once (the table takes the handles of
// `folder`), tried again with growing pauses for up to a minute, then marked for
// deletion at the next restart (JOB_IN_SYSTEM_TEMP) or let be.
void keep_leftover(const JobFolder *folder);
// Tries the leftovers that are due; returns the milliseconds until the next is
// due, 0 when none is left.
DWORD retry_leftovers(void);
// The milliseconds until the next leftover is due, 0 when there is none.
DWORD next_leftover_try(void);
// Tries each leftover once more and marks or lets be what stays.
void end_leftovers(void);

enum FolderRemoval {
    FOLDER_TRY_AGAIN,            // something in it is held, or the installer's own files are there
    FOLDER_GONE,                 // removed (or already gone, or its name holds another object)
    FOLDER_LEFT_TO_THE_RESTART,  // empty of ours, but a pending rename names a path inside it
};
// Deletes setup.exe relative to the folder's hold, then, once it is empty, the
// folder itself, reopened with DELETE relative to its parent and compared by its
// file index; in <windows>\Temp not while a pending rename names a path inside it.
// The caller releases `folder` afterwards.
int remove_job_folder(JobFolder *folder);
// Marks the entries of the job folder (links as links, never entered), deepest
// first, then the folder, for deletion at the next restart.
void mark_job_tree(JobFolder *folder);
// 1 when PendingFileRenameOperations or PendingFileRenameOperations2 names `folder`
// or a path inside it (or cannot be read).
int pending_rename_inside(const wchar_t *folder);

// For a launcher with administrator rights: removes the job folders in
// <windows>\SystemTemp and <windows>\Temp that an earlier boot left and that it can
// prove are a job's own (not a link, Administrators the owner, the job's access
// list, made before the current boot); what is inside goes by handle, links as
// themselves, and what is in use stays for a later start.
void clean_earlier_job_folders(void);

// The unpacked size that the header of the MODULE resource `name` states;
// kLzmaAloneSizeNotStated when it states none, 0 when there is no such resource.
UInt64 payload_stated_size(const wchar_t *name);

// Decodes the LZMA-alone file at `path`, held as *file (open for reading and
// writing, with no one else allowed to write or delete it), in place through a
// scratch file beside it, telling `progress` (may be NULL) after each step.
// Returns 0 on success, with *file then a handle on the decoded bytes for reading
// and DELETE (renaming) that shares reading alone; else the Win32 error (ERROR_FILE_CORRUPT for a
// damaged payload), with *file the writable handle or INVALID_HANDLE_VALUE. The
// scratch file is gone either way.
DWORD decode_file(HANDLE *file, const wchar_t *path, const LzmaAloneProgress *progress);

#endif
