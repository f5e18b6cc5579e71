// The install job: a fresh folder in a temporary directory, the payload written
// there as setup.exe, decoded in place, run, waited for and removed.
//
// setup.exe runs with the launcher's rights. Elevated, the job runs where the
// user's own unelevated programs cannot reach: the system's temporary folder,
// whatever the user's TMP and TEMP say (the user may set them, owns the directory
// they name, and may point them at a volume that keeps no access list), under an
// access list that grants them nothing. Without administrator rights it runs in
// the user's temporary directory: nobody has fewer rights than the launcher then.
// The folder is made in one step under a fresh random name, relative to the
// temporary directory's handle. From the moment it exists until it is removed,
// the job holds it open without delete sharing (nobody else can rename or remove
// it, so its name never comes free for a link) but without DELETE itself (the
// installer and its children may still make it their working directory); see
// JobFolder. Until the
// installer's process exists it holds setup.exe open so that nobody else may
// write, rename or delete it. Once the process runs the bytes that were compared,
// the hold on setup.exe gives way: the installer may open, rename or delete its
// own file as it could alone.
#include "payload.h"

#include <wincrypt.h>
#include <winternl.h>

#include "bounded_text.h"
#include "file_io.h"
#include "job_security.h"
#include "launcher_names.h"
#include "nt_files.h"
#include "nt_path.h"
#include "resource_ids.h"
#include "run_log.h"
#include "sent_messages.h"

enum {
    SETUP_NAME_LENGTH = sizeof kSetupName / sizeof kSetupName[0] - 1,
    JOB_NAME_LENGTH = sizeof kJobFolderPrefix / sizeof kJobFolderPrefix[0] - 1 + JOB_FOLDER_DIGITS +
                      sizeof kJobFolderSuffix / sizeof kJobFolderSuffix[0] - 1,
    // Fresh names drawn when one is taken; then the job fails with the collision.
    NAME_TRIES = 16,
    // GetTempFileNameW wants room for its own 14 characters after the folder it is given.
    TEMP_FILE_NAME_ROOM = 14,
    // The command line is the setup path in quotes.
    QUOTES = 2,
    // Between decode steps, a PeekMessageW under Wine wakes the server (0.1 to 0.3 ms,
    // as long as decoding 10 to 30 KB): at every step it would cost a decode 5 %. A
    // sender waits for each of our windows no longer than this and one step, or a
    // tick of GetTickCount where that is longer (up to 16 ms).
    ANSWER_EVERY_MS = 10,
};

struct Job {
    const InstallObserver *observer;
    InstallRequest *request;  // NULL: no tail, the exit code not asked for
    BOOL elevated;
    wchar_t temp[MAX_PATH];  // the temporary directory the folder is made in, ending in a backslash
    JobFolder folder;
    wchar_t setup[MAX_PATH];
    HANDLE setup_handle;   // setup.exe, open without write or delete sharing
    int made_folder, made_setup;
    DWORD answered;  // when the decode last answered sent messages
};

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
    Job *job = (Job *)context;
    if (job->observer && job->observer->decoded) job->observer->decoded(job->observer->context, done, total);
    const DWORD now = GetTickCount();
    if (now - job->answered < ANSWER_EVERY_MS) return;
    job->answered = now;
    answer_sent_messages();
}

// Makes the folder `name` in the directory open as `parent` and opens it, in one
// step, so that no other folder can take its name in between, with the job's
// access list; the hold of JobFolder.
static DWORD create_held_folder(HANDLE parent, const wchar_t *name, SECURITY_DESCRIPTOR *descriptor, HANDLE *held)
{
    return nt_create_folder(parent, name, wcslen(name), descriptor, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, held);
}

// The temporary directory `dir`, open for the folder to be made in it (a link to
// it followed, as by path). One that is not a folder is not found as a folder.
static DWORD open_parent(const wchar_t *dir, HANDLE *parent)
{
    wchar_t nt_path[MAX_PATH + 8];
    *parent = INVALID_HANDLE_VALUE;
    if (!nt_path_of(dir, nt_path, MAX_PATH + 8)) return ERROR_BAD_PATHNAME;
    // Without its trailing backslash: a file of that name is then "not a folder".
    const size_t n = wcslen(nt_path);
    if (n > 7 && nt_path[n - 1] == L'\\' && nt_path[n - 2] != L':') nt_path[n - 1] = 0;
    const DWORD error = nt_open_folder_path(nt_path, FILE_TRAVERSE | FILE_LIST_DIRECTORY,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, parent);
    return error == ERROR_DIRECTORY || error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
}

static int is_collision(DWORD error)
{
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// The user's temporary directory, as GetTempPathW gives it.
static DWORD user_temp(wchar_t *dir)
{
    const DWORD n = GetTempPathW(MAX_PATH, dir);
    if (n == 0 || n >= MAX_PATH) dir[0] = 0;  // nothing, or not all of it: nothing to name
    if (n == 0) return last_error_or(ERROR_PATH_NOT_FOUND);
    return n >= MAX_PATH ? ERROR_FILENAME_EXCED_RANGE : 0;
}

// The folder `name` of the system's own Windows directory (not the per-user one
// that GetWindowsDirectoryW gives under Terminal Services); no variable is read.
static DWORD system_temp(const wchar_t *name, wchar_t *dir)
{
    wchar_t windows[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    dir[0] = 0;
    if (n == 0) return last_error_or(ERROR_PATH_NOT_FOUND);
    if (n >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    const wchar_t *separator = windows[n - 1] == L'\\' ? L"" : L"\\";
    return text_format(dir, MAX_PATH, L"%s%s%s\\", windows, separator, name) ? 0 : ERROR_FILENAME_EXCED_RANGE;
}

// Writes "lcm", the hex digits of `random` and ".tmp" after `dir`; *name_at is
// where the name starts.
static int name_in(wchar_t *folder, size_t *name_at, const wchar_t *dir, const BYTE *random)
{
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    wchar_t digits[JOB_FOLDER_DIGITS + 1];
    for (int i = 0; i < JOB_FOLDER_DIGITS; i++) digits[i] = kHex[(random[i / 2] >> (i % 2 ? 0 : 4)) & 15];
    digits[JOB_FOLDER_DIGITS] = 0;
    *name_at = wcslen(dir);
    return text_format(folder, MAX_PATH, L"%s%s%s%s", dir, kJobFolderPrefix, digits, kJobFolderSuffix);
}

// The job folder in job->temp, under a fresh random name, made and held in one
// step; a name someone else took is never used or touched: another is drawn.
static DWORD make_folder_in_temp(Job *job, SECURITY_DESCRIPTOR *descriptor)
{
    // Refuse before touching the disk when the folder's name would not leave room
    // for the quoted setup.exe path, or for GetTempFileNameW to make the decoder's
    // scratch file in it: nothing goes to a truncated path.
    const size_t folder_len = wcslen(job->temp) + JOB_NAME_LENGTH;
    if (folder_len + 1 + SETUP_NAME_LENGTH + QUOTES >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (folder_len + TEMP_FILE_NAME_ROOM > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;

    JobFolder *f = &job->folder;
    DWORD error = open_parent(job->temp, &f->parent);
    if (error) return error;
    HCRYPTPROV provider;
    if (!CryptAcquireContextW(&provider, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return last_error_or(ERROR_CANNOT_MAKE);
    error = ERROR_ALREADY_EXISTS;
    for (int i = 0; i < NAME_TRIES && is_collision(error); i++) {
        BYTE random[JOB_FOLDER_DIGITS / 2];
        if (!CryptGenRandom(provider, sizeof random, random)) {
            error = last_error_or(ERROR_CANNOT_MAKE);
            break;
        }
        error = name_in(f->path, &f->name_at, job->temp, random) ? 0 : ERROR_FILENAME_EXCED_RANGE;
        if (!error) error = create_held_folder(f->parent, f->path + f->name_at, descriptor, &f->held);
    }
    CryptReleaseContext(provider, 0);
    job->made_folder = error == 0;
    if (error) return error;
    // Without its index the folder could not be told from another under its name
    // later: the job stops, the empty folder stays, the Administrators' own, for
    // the start-up clean-up.
    error = nt_file_index(f->held, &f->index);
    if (error) {
        CloseHandle(f->held);
        f->held = INVALID_HANDLE_VALUE;
        return error;
    }
    return text_format(job->setup, MAX_PATH, L"%s\\%s", f->path, kSetupName) ? 0 : ERROR_FILENAME_EXCED_RANGE;
}

// SystemTemp where the system has one (Windows 11) and lets the launcher create in
// it; Temp otherwise.
static DWORD make_folder_in_system_temp(Job *job, SECURITY_DESCRIPTOR *descriptor)
{
    DWORD error = system_temp(L"SystemTemp", job->temp);
    if (!error) {
        const DWORD attributes = GetFileAttributesW(job->temp);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            job->folder.place = JOB_IN_SYSTEM_TEMP;
            error = make_folder_in_temp(job, descriptor);
            if (error != ERROR_ACCESS_DENIED) return error;
            release_job_folder(&job->folder);
        }
    }
    job->folder.place = JOB_IN_WINDOWS_TEMP;
    error = system_temp(L"Temp", job->temp);
    return error ? error : make_folder_in_temp(job, descriptor);
}

static DWORD make_folder_in_user_temp(Job *job, SECURITY_DESCRIPTOR *descriptor)
{
    job->folder.place = JOB_IN_USER_TEMP;
    const DWORD error = user_temp(job->temp);
    return error ? error : make_folder_in_temp(job, descriptor);
}

static DWORD make_job_folder(Job *job)
{
    JobSecurity security;
    DWORD error = make_job_security(&security, job->elevated) ? 0 : last_error_or(ERROR_ACCESS_DENIED);
    if (!error)
        error = job->elevated ? make_folder_in_system_temp(job, &security.descriptor)
                              : make_folder_in_user_temp(job, &security.descriptor);
    free_job_security(&security);
    return error;
}

// The bytes of the MODULE resource `name`, where the loader mapped them.
static DWORD find_payload(const wchar_t *name, const void **bytes, DWORD *size)
{
    HRSRC found = FindResourceW(NULL, name, PAYLOAD_TYPE);
    if (!found) return last_error_or(ERROR_RESOURCE_NAME_NOT_FOUND);
    *size = SizeofResource(NULL, found);
    HGLOBAL loaded = *size ? LoadResource(NULL, found) : NULL;
    *bytes = loaded ? LockResource(loaded) : NULL;
    return *bytes ? 0 : ERROR_RESOURCE_DATA_NOT_FOUND;
}

static DWORD write_payload(Job *job, const wchar_t *name)
{
    const void *bytes;
    DWORD size;
    const DWORD error = find_payload(name, &bytes, &size);
    if (error) return error;

    // New, never an existing file, and readable by others but not writable or deletable.
    job->setup_handle = CreateFileW(job->setup, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, NULL);
    if (job->setup_handle == INVALID_HANDLE_VALUE) return last_error_or(ERROR_OPEN_FAILED);
    job->made_setup = 1;
    // One write of the whole resource, straight from where the loader mapped it.
    return write_all(job->setup_handle, bytes, size);
}

UInt64 payload_stated_size(const wchar_t *name)
{
    const void *bytes;
    DWORD size;
    if (find_payload(name, &bytes, &size) || size < LZMA_ALONE_HEADER_SIZE) return 0;
    return lzma_alone_stated_size((const unsigned char *)bytes);
}

static void release_setup(Job *job)
{
    if (job->setup_handle != INVALID_HANDLE_VALUE) CloseHandle(job->setup_handle);
    job->setup_handle = INVALID_HANDLE_VALUE;
}

static DWORD decode_payload(Job *job)
{
    const LzmaAloneProgress progress = {answer_while_decoding, job};
    return decode_file(&job->setup_handle, job->setup, &progress);
}

// The quoted setup path and, after a space, the tail as it stands; in a block of
// the process heap as long as CreateProcessW takes.
static DWORD installer_command(const Job *job, wchar_t **command)
{
    const wchar_t *tail = job->request && job->request->tail && *job->request->tail ? job->request->tail : NULL;
    const size_t capacity = tail ? MAX_COMMAND_LINE : MAX_PATH;
    *command = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(wchar_t));
    if (!*command) return ERROR_NOT_ENOUGH_MEMORY;
    const int fit = tail ? text_format(*command, capacity, L"\"%s\" %s", job->setup, tail)
                         : text_format(*command, capacity, L"\"%s\"", job->setup);
    if (fit) return 0;
    HeapFree(GetProcessHeap(), 0, *command);
    *command = NULL;
    return tail ? ERROR_INVALID_PARAMETER : ERROR_FILENAME_EXCED_RANGE;
}

static DWORD run_installer(Job *job)
{
    wchar_t *command = NULL;
    const DWORD error = installer_command(job, &command);
    if (error) return error;

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    if (job->observer && job->observer->starting) job->observer->starting(job->observer->context);
    // In the launcher's working directory, as when the installer is run by itself:
    // it may find its media there. The launcher's own library search stays restricted.
    const BOOL started = CreateProcessW(job->setup, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
    const DWORD start_error = started ? 0 : last_error_or(ERROR_BAD_EXE_FORMAT);
    if (started) run_log(L"installer started: %s", command);
    HeapFree(GetProcessHeap(), 0, command);
    if (!started) return start_error;
    // The process exists and runs the bytes that were compared.
    release_setup(job);
    CloseHandle(process.hThread);
    wait_answering(process.hProcess);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) code = last_error_or(ERROR_INVALID_HANDLE);
    run_log(L"installer exited with %u", (unsigned)code);
    if (job->request) job->request->exit_code = code;
    CloseHandle(process.hProcess);
    return 0;
}

// The running job, for a session that ends while it runs; NULL between jobs.
static Job *g_running;

// Removes every file and folder the job made, through the folder's handle. What
// stays (someone holds it, or the installer left files of its own in the folder)
// is tried again later (keep_leftover, which takes the handle); the job does not
// wait for it.
static void clean_up(Job *job)
{
    release_setup(job);
    JobFolder *f = &job->folder;
    if (f->held != INVALID_HANDLE_VALUE && remove_job_folder(f) == FOLDER_TRY_AGAIN) {
        run_log(L"stays for now, tried again later: %s (held, or the installer's own files)", f->path);
        keep_leftover(f);  // which takes the handles
        f->held = f->parent = INVALID_HANDLE_VALUE;
    }
    release_job_folder(f);
}

void mark_what_stays(void)
{
    // Marks only where nobody but administrators may create a name on the path.
    if (g_running && g_running->folder.place == JOB_IN_SYSTEM_TEMP && g_running->folder.held != INVALID_HANDLE_VALUE)
        mark_job_tree(&g_running->folder);
    end_leftovers();
}

static int is_disk_full(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

int install_payload(const wchar_t *name, const InstallObserver *observer, InstallFailure *failure)
{
    return install_payload_with(name, NULL, observer, failure);
}

int install_payload_with(const wchar_t *name, InstallRequest *request, const InstallObserver *observer,
                         InstallFailure *failure)
{
    Job job;
    job.observer = observer;
    job.request = request;
    job.elevated = FALSE;
    job.temp[0] = 0;
    job.folder.path[0] = 0;
    job.folder.name_at = 0;
    job.folder.parent = INVALID_HANDLE_VALUE;
    job.folder.held = INVALID_HANDLE_VALUE;
    job.folder.index.QuadPart = 0;
    job.folder.place = JOB_IN_USER_TEMP;
    job.setup[0] = 0;
    job.setup_handle = INVALID_HANDLE_VALUE;
    job.made_folder = 0;
    job.made_setup = 0;
    job.answered = 0;

    // Any setup.exe path is shorter than MAX_PATH: a tail that would not fit behind
    // the longest is refused before anything is made.
    const wchar_t *tail = request ? request->tail : NULL;
    DWORD error = tail && wcslen(tail) + 1 + MAX_PATH >= MAX_COMMAND_LINE ? ERROR_INVALID_PARAMETER : 0;
    if (request) request->exit_code = 0;

    g_running = &job;
    if (!error) error = launcher_is_elevated(&job.elevated) ? 0 : last_error_or(ERROR_ACCESS_DENIED);
    if (!error) error = make_job_folder(&job);
    if (!error) run_log(L"job folder: %s", job.folder.path);
    if (!error) error = write_payload(&job, name);
    const DWORD unpack_start = GetTickCount();
    if (!error) error = decode_payload(&job);
    if (!error)
        run_log(L"payload %s: %U bytes unpacked in %u ms", name, (unsigned long long)payload_stated_size(name),
                (unsigned)(GetTickCount() - unpack_start));
    if (!error) error = run_installer(&job);
    if (error) run_log(L"install failed before the installer ran: error %u", (unsigned)error);
    clean_up(&job);
    g_running = NULL;
    if (failure) {
        // What kept the folder from being made, once the temporary directory was
        // known, concerns that directory; so does a full disk.
        const int in_temp = (!job.made_folder && job.temp[0]) || is_disk_full(error);
        failure->error = error;
        text_copy(failure->folder, MAX_PATH, error && in_temp ? job.temp : L"");
    }
    return error == 0;
}
