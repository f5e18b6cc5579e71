// The install job: a fresh folder in the temporary directory, the payload
// written there as setup.exe, decoded in place, run, waited for and removed.
//
// setup.exe runs with the launcher's rights, and the user's own unelevated
// processes may rename or delete entries of the temporary directory. So from
// the moment the folder exists until the clean-up, the job holds it open without
// delete sharing (it cannot be renamed or removed), and holds setup.exe open so
// that nobody else may write, rename or delete it; the access list of the folder
// keeps them from writing into it.
#include "payload.h"

#include <winternl.h>

#include "bounded_text.h"
#include "file_io.h"
#include "job_security.h"
#include "resource_ids.h"

static const wchar_t kSetupName[] = L"setup.exe";
enum {
    SETUP_NAME_LENGTH = sizeof kSetupName / sizeof kSetupName[0] - 1,
    // Longest name GetTempFileNameW makes from "lcm": the prefix, four hex digits, ".tmp".
    JOB_NAME_LENGTH = 3 + 4 + 4,
    // GetTempFileNameW wants room for its own 14 characters after the folder it is given.
    TEMP_FILE_NAME_ROOM = 14,
    // The command line is the setup path in quotes.
    QUOTES = 2,
    // Delete tries for setup.exe: an installer may leave a child holding it open
    // for a moment after it exits.
    DELETE_TRIES = 30,
    DELETE_PAUSE_MS = 100,
};

struct Job {
    const InstallObserver *observer;
    wchar_t folder[MAX_PATH];
    wchar_t setup[MAX_PATH];
    HANDLE folder_handle;  // the folder, open without delete sharing
    HANDLE setup_handle;   // setup.exe, open without write or delete sharing
    int made_folder, made_setup;
};

// Handles every message that other threads have sent to this one; posted ones stay queued.
static void answer_sent_messages(void)
{
    MSG msg;
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// Waits for `object` while answering sent messages: a hidden menu still gets
// every broadcast, and a sender would otherwise wait for us as long as we wait.
static void wait_answering(HANDLE object)
{
    for (;;) {
        answer_sent_messages();
        const DWORD woke = MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woke != WAIT_OBJECT_0 + 1) return;  // signalled, or the wait itself failed
    }
}

static void answer_while_decoding(void *context, UInt64 done, UInt64 total)
{
    const Job *job = (const Job *)context;
    if (job->observer && job->observer->decoded) job->observer->decoded(job->observer->context, done, total);
    answer_sent_messages();
}

// Makes `folder` and opens it in one step, so that no other folder can take its
// name in between, with the job's access list.
static DWORD create_held_folder(const wchar_t *folder, SECURITY_DESCRIPTOR *descriptor, HANDLE *held)
{
    typedef LONG(NTAPI * NtCreateFileFn)(HANDLE *, ACCESS_MASK, OBJECT_ATTRIBUTES *, IO_STATUS_BLOCK *,
                                         LARGE_INTEGER *, ULONG, ULONG, ULONG, ULONG, void *, ULONG);
    typedef ULONG(NTAPI * RtlNtStatusToDosErrorFn)(LONG);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return ERROR_MOD_NOT_FOUND;
    NtCreateFileFn nt_create_file = (NtCreateFileFn)(void *)GetProcAddress(ntdll, "NtCreateFile");
    RtlNtStatusToDosErrorFn to_win32 = (RtlNtStatusToDosErrorFn)(void *)GetProcAddress(ntdll, "RtlNtStatusToDosError");
    if (!nt_create_file || !to_win32) return ERROR_PROC_NOT_FOUND;

    // The temporary directory is a drive path (C:\...) or a UNC one (\\server\share\...).
    wchar_t nt_path[MAX_PATH + 8];
    const int unc = folder[0] == L'\\' && folder[1] == L'\\';
    if (!text_format(nt_path, MAX_PATH + 8, unc ? L"\\??\\UNC%s" : L"\\??\\%s", unc ? folder + 1 : folder))
        return ERROR_FILENAME_EXCED_RANGE;
    UNICODE_STRING name;
    name.Buffer = nt_path;
    name.Length = (USHORT)(wcslen(nt_path) * sizeof(wchar_t));
    name.MaximumLength = (USHORT)(name.Length + sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, NULL, descriptor);
    IO_STATUS_BLOCK io;
    const LONG status = nt_create_file(held, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, NULL,
                                       FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                                       FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0);
    if (status < 0) {
        *held = INVALID_HANDLE_VALUE;
        const DWORD error = to_win32(status);
        return error ? error : ERROR_CANNOT_MAKE;
    }
    return 0;
}

static DWORD make_job_folder(Job *job)
{
    wchar_t temp[MAX_PATH];
    const DWORD temp_len = GetTempPathW(MAX_PATH, temp);
    if (temp_len == 0) return last_error_or(ERROR_PATH_NOT_FOUND);
    if (temp_len >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;

    // Refuse before touching the disk when the longest folder name would not leave
    // room for the quoted setup.exe path, or for GetTempFileNameW to make the
    // decoder's scratch file in it: nothing goes to a truncated path.
    const size_t folder_len = temp_len + JOB_NAME_LENGTH;
    if (folder_len + 1 + SETUP_NAME_LENGTH + QUOTES >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (folder_len + TEMP_FILE_NAME_ROOM > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;

    if (GetTempFileNameW(temp, L"lcm", 0, job->folder) == 0)
        return last_error_or(ERROR_PATH_NOT_FOUND);
    // GetTempFileNameW's empty file gives way to the folder; a folder or file that
    // someone else makes under this name in the meantime is not ours to use.
    DeleteFileW(job->folder);  // result not looked at: the create decides
    if (!text_format(job->setup, MAX_PATH, L"%s\\%s", job->folder, kSetupName)) return ERROR_FILENAME_EXCED_RANGE;

    // setup.exe will run with the launcher's rights: the folder gets an access list
    // that no process without them can write through.
    JobSecurity security;
    DWORD error = make_job_security(&security) ? 0 : last_error_or(ERROR_ACCESS_DENIED);
    if (!error) error = create_held_folder(job->folder, &security.descriptor, &job->folder_handle);
    job->made_folder = error == 0;
    free_job_security(&security);
    return error;
}

static DWORD write_payload(Job *job, const wchar_t *name)
{
    HRSRC found = FindResourceW(NULL, name, PAYLOAD_TYPE);
    if (!found) return last_error_or(ERROR_RESOURCE_NAME_NOT_FOUND);
    const DWORD size = SizeofResource(NULL, found);
    HGLOBAL loaded = size ? LoadResource(NULL, found) : NULL;
    const void *bytes = loaded ? LockResource(loaded) : NULL;
    if (!bytes) return ERROR_RESOURCE_DATA_NOT_FOUND;

    // New, never an existing file, and readable by others but not writable or deletable.
    job->setup_handle = CreateFileW(job->setup, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, NULL);
    if (job->setup_handle == INVALID_HANDLE_VALUE) return last_error_or(ERROR_OPEN_FAILED);
    job->made_setup = 1;
    // One write of the whole resource, straight from where the loader mapped it.
    return write_all(job->setup_handle, bytes, size);
}

static DWORD decode_payload(Job *job)
{
    const LzmaAloneProgress progress = {answer_while_decoding, job};
    return decode_file(&job->setup_handle, job->setup, &progress);
}

static DWORD run_installer(Job *job)
{
    wchar_t command[MAX_PATH];
    if (!text_format(command, MAX_PATH, L"\"%s\"", job->setup)) return ERROR_FILENAME_EXCED_RANGE;

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (job->observer && job->observer->starting) job->observer->starting(job->observer->context);
    // In its own folder: the launcher's working directory, usually the download
    // folder, must not be on the search path of an elevated installer.
    if (!CreateProcessW(job->setup, command, NULL, NULL, FALSE, 0, NULL, job->folder, &startup, &process))
        return last_error_or(ERROR_BAD_EXE_FORMAT);
    CloseHandle(process.hThread);
    wait_answering(process.hProcess);
    CloseHandle(process.hProcess);
    return 0;
}

// Deletes setup.exe, trying DELETE_TRIES times; 1 when it is gone.
static int delete_setup(const wchar_t *setup)
{
    for (int attempt = 0; attempt < DELETE_TRIES; attempt++) {
        if (attempt > 0) {
            Sleep(DELETE_PAUSE_MS);
            answer_sent_messages();
        }
        if (DeleteFileW(setup) || GetLastError() == ERROR_FILE_NOT_FOUND) return 1;
    }
    return 0;
}

// Removes every file and folder the job made. Only a setup.exe that someone still
// holds open stays, and it and the folder are then removed at the next restart.
static void clean_up(Job *job)
{
    if (job->setup_handle != INVALID_HANDLE_VALUE) CloseHandle(job->setup_handle);
    int marked = 0;
    if (job->made_setup && !delete_setup(job->setup))
        marked = MoveFileExW(job->setup, NULL, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
    if (job->folder_handle != INVALID_HANDLE_VALUE) CloseHandle(job->folder_handle);
    // A folder that still holds someone else's files stays.
    if (job->made_folder && !RemoveDirectoryW(job->folder) && marked)
        MoveFileExW(job->folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);  // result not looked at: it stays as it is
}

int install_payload(const wchar_t *name, const InstallObserver *observer, DWORD *error_out)
{
    Job job;
    job.observer = observer;
    job.folder[0] = 0;
    job.setup[0] = 0;
    job.folder_handle = INVALID_HANDLE_VALUE;
    job.setup_handle = INVALID_HANDLE_VALUE;
    job.made_folder = 0;
    job.made_setup = 0;

    DWORD error = make_job_folder(&job);
    if (!error) error = write_payload(&job, name);
    if (!error) error = decode_payload(&job);
    if (!error) error = run_installer(&job);
    clean_up(&job);
    if (error_out) *error_out = error;
    return error == 0;
}
