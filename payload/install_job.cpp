// The install job: a fresh folder in the temporary directory, the payload
// written there as setup.exe, decoded in place, run, waited for and removed.
#include "payload.h"

#include <stdio.h>

#include "bounded_text.h"
#include "job_security.h"
#include "resource_ids.h"

static const wchar_t kSetupName[] = L"setup.exe";

// Longest name GetTempFileNameW makes from "lcm": the prefix, four hex digits, ".tmp".
static const size_t kJobNameMax = 3 + 4 + 4;

// `folder`\setup.exe into a MAX_PATH buffer; 0 when it would not fit.
static int build_setup_path(wchar_t *path, const wchar_t *folder)
{
    int fit = text_copy(path, MAX_PATH, folder);
    size_t len = wcslen(path);
    if (fit && (len == 0 || path[len - 1] != L'\\')) fit = text_append(path, MAX_PATH, L"\\");
    return fit && text_append(path, MAX_PATH, kSetupName);
}

int extract_payload(const wchar_t *folder, const wchar_t *name)
{
    HRSRC found = FindResourceW(NULL, name, PAYLOAD_TYPE);
    if (!found) return 0;
    DWORD size = SizeofResource(NULL, found);
    if (size == 0) return 0;
    HGLOBAL loaded = LoadResource(NULL, found);
    if (!loaded) return 0;
    const void *bytes = LockResource(loaded);
    if (!bytes) return 0;

    wchar_t path[MAX_PATH];
    if (!build_setup_path(path, folder)) return 0;

    FILE *file = _wfopen(path, L"wb");
    if (!file) return 0;
    // One write of the whole resource, straight from where the loader mapped it.
    int ok = fwrite(bytes, size, 1, file) == 1;
    // The last buffered bytes reach the disk only in fclose: its failure is a failed write.
    if (fclose(file) != 0) ok = 0;
    if (!ok) {
        DeleteFileW(path);  // result not looked at
        return 0;
    }
    return 1;
}

int delete_setup_with_retry(const wchar_t *folder)
{
    wchar_t path[MAX_PATH];
    if (!build_setup_path(path, folder)) return 1;
    // An installer may leave a child holding setup.exe open for a moment after it exits.
    for (int attempt = 0; attempt < 30; attempt++) {
        if (DeleteFileW(path)) break;
        Sleep(100);
    }
    return 1;
}

int install_payload(const wchar_t *name)
{
    wchar_t temp[MAX_PATH];
    DWORD temp_len = GetTempPathW(MAX_PATH, temp);
    if (temp_len == 0 || temp_len >= MAX_PATH) return 0;

    // Refuse before touching the disk when the longest folder name would not leave
    // room for the quoted setup.exe path, or would be too long for GetTempFileNameW
    // to make the decoder's scratch file in it: nothing goes to a truncated path.
    const size_t setup_len = sizeof kSetupName / sizeof kSetupName[0] - 1;
    if (temp_len + kJobNameMax + 1 + setup_len + 2 >= MAX_PATH) return 0;
    if (temp_len + kJobNameMax > MAX_PATH - 14) return 0;

    wchar_t folder[MAX_PATH];
    if (GetTempFileNameW(temp, L"lcm", 0, folder) == 0) return 0;

    // setup.exe will run with the launcher's rights: the folder gets an access list
    // that no process without them can write through.
    JobSecurity security;
    const int secured = make_job_security(&security);
    DeleteFileW(folder);  // result not looked at: CreateDirectoryW decides
    // A folder that someone else made under this name in the meantime is not ours to use.
    const BOOL created = secured && CreateDirectoryW(folder, &security.attributes);
    free_job_security(&security);
    if (!created) return 0;

    if (!extract_payload(folder, name)) return 0;

    wchar_t setup[MAX_PATH];
    if (!build_setup_path(setup, folder)) return 0;
    if (!decode_file(setup, setup)) return 0;

    wchar_t command[MAX_PATH];
    if (!text_format(command, MAX_PATH, L"\"%s\"", setup)) return 0;

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);

    if (CreateProcessW(setup, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        CloseHandle(process.hThread);
        WaitForSingleObject(process.hProcess, INFINITE);  // result not looked at
        CloseHandle(process.hProcess);
    }

    delete_setup_with_retry(folder);
    RemoveDirectoryW(folder);  // result not looked at: a folder still holding setup.exe stays
    return 1;
}
