// /extract=DIR: both installers decoded into a folder, for an administrator who
// deploys them by other means. Nothing is run, and nothing is overwritten.
#include "payload.h"

#include <wincrypt.h>
#include <winternl.h>

#include "bounded_text.h"
#include "file_io.h"
#include "launcher_names.h"
#include "nt_path.h"
#include "resource_ids.h"
#include "run_log.h"

enum {
    FILE_RENAME_CLASS = 10,       // FileRenameInformation
    FILE_DISPOSITION_CLASS = 13,  // FileDispositionInformation
    NT_NAME_CAPACITY = MAX_PATH + 8,
};

typedef LONG(NTAPI *SetInformationFn)(HANDLE, IO_STATUS_BLOCK *, void *, ULONG, ULONG);
typedef ULONG(NTAPI *ToWin32Fn)(LONG);

struct RenameInformation {
    BOOLEAN replace;
    HANDLE root;
    ULONG length;
    wchar_t name[NT_NAME_CAPACITY];
};

struct Extracted {
    const wchar_t *payload, *name;
    wchar_t part[MAX_PATH], path[MAX_PATH];  // the fresh name it is written under, the final one
    HANDLE file;
    int made;  // the file under `part` is ours
};

static DWORD set_information(HANDLE file, void *info, ULONG size, ULONG kind)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    SetInformationFn set = ntdll ? (SetInformationFn)(void *)GetProcAddress(ntdll, "NtSetInformationFile") : NULL;
    ToWin32Fn to_win32 = ntdll ? (ToWin32Fn)(void *)GetProcAddress(ntdll, "RtlNtStatusToDosError") : NULL;
    if (!set || !to_win32) return ERROR_PROC_NOT_FOUND;
    IO_STATUS_BLOCK io;
    const LONG status = set(file, &io, info, size, kind);
    if (status >= 0) return 0;
    const DWORD error = to_win32(status);
    return error ? error : ERROR_GEN_FAILURE;
}

// Renames the open file to `path`, never over an existing one (Windows 2000 on).
static DWORD rename_held(HANDLE file, const wchar_t *path)
{
    RenameInformation info;
    ZeroMemory(&info, sizeof info);
    if (!nt_path_of(path, info.name, NT_NAME_CAPACITY)) return ERROR_BAD_PATHNAME;
    info.replace = FALSE;
    info.root = NULL;
    info.length = (ULONG)(wcslen(info.name) * sizeof(wchar_t));
    const DWORD error = set_information(file, &info, sizeof info, FILE_RENAME_CLASS);
    // The name taken by a file or a folder, however the system words it.
    return error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error;
}

// Deletes the open file by its handle, under whatever name it has now.
static void delete_held(HANDLE file)
{
    BOOLEAN remove = TRUE;
    set_information(file, &remove, sizeof remove, FILE_DISPOSITION_CLASS);  // result not looked at: closed next
    CloseHandle(file);
}

static DWORD random_hex(wchar_t *out, int digits)
{
    HCRYPTPROV provider;
    if (!CryptAcquireContextW(&provider, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return last_error_or(NTE_FAIL);
    BYTE bytes[8];
    const BOOL ok = CryptGenRandom(provider, sizeof bytes, bytes);
    const DWORD error = ok ? 0 : last_error_or(NTE_FAIL);
    CryptReleaseContext(provider, 0);
    if (error) return error;
    static const wchar_t hex[] = L"0123456789ABCDEF";
    for (int i = 0; i < digits && i < 16; i++) out[i] = hex[(bytes[i / 2] >> (i % 2 ? 0 : 4)) & 15];
    out[digits < 16 ? digits : 16] = 0;
    return 0;
}

static DWORD write_one(const wchar_t *dir, Extracted *e)
{
    HRSRC found = FindResourceW(NULL, e->payload, PAYLOAD_TYPE);
    if (!found) return last_error_or(ERROR_RESOURCE_NAME_NOT_FOUND);
    const DWORD size = SizeofResource(NULL, found);
    HGLOBAL loaded = size ? LoadResource(NULL, found) : NULL;
    const void *bytes = loaded ? LockResource(loaded) : NULL;
    if (!bytes) return ERROR_RESOURCE_DATA_NOT_FOUND;

    wchar_t random[9];
    DWORD error = random_hex(random, 8);
    if (error) return error;
    if (!text_format(e->part, MAX_PATH, L"%s\\%s%s.tmp", dir, kJobFolderPrefix, random))
        return ERROR_FILENAME_EXCED_RANGE;
    // Made new: never a file or a link that someone put there.
    e->file = CreateFileW(e->part, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, NULL, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, NULL);
    if (e->file == INVALID_HANDLE_VALUE) return last_error_or(ERROR_OPEN_FAILED);
    e->made = 1;
    error = write_all(e->file, bytes, size);
    // Whole and verified: the decoder confirmed the stream's end at the stated size.
    if (!error) error = decode_file(&e->file, e->part, NULL);
    return error;
}

static DWORD make_folder(const wchar_t *dir)
{
    if (CreateDirectoryW(dir, NULL)) return 0;
    const DWORD error = last_error_or(ERROR_PATH_NOT_FOUND);
    const DWORD attributes = GetFileAttributesW(dir);
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error;
}

DWORD extract_payloads(const wchar_t *dir_given)
{
    wchar_t dir[MAX_PATH];
    const DWORD n = GetFullPathNameW(dir_given, MAX_PATH, dir, NULL);
    if (n == 0) return last_error_or(ERROR_BAD_PATHNAME);
    if (n >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (n > 3 && dir[n - 1] == L'\\') dir[n - 1] = 0;  // C:\ keeps its backslash
    Extracted files[2] = {{PAYLOAD_MAIN, kExtractedMain, {0}, {0}, INVALID_HANDLE_VALUE, 0},
                          {PAYLOAD_SERVICE, kExtractedService, {0}, {0}, INVALID_HANDLE_VALUE, 0}};
    const wchar_t *separator = dir[wcslen(dir) - 1] == L'\\' ? L"" : L"\\";
    DWORD error = 0;
    for (Extracted &e : files) {
        if (!error && !text_format(e.path, MAX_PATH, L"%s%s%s", dir, separator, e.name))
            error = ERROR_FILENAME_EXCED_RANGE;
        // Refused before a byte is written; the rename refuses again if one appears meanwhile.
        if (!error && GetFileAttributesW(e.path) != INVALID_FILE_ATTRIBUTES) error = ERROR_FILE_EXISTS;
    }
    if (!error) error = make_folder(dir);
    if (!error) run_log(L"extracting into %s", dir);
    for (Extracted &e : files)
        if (!error) error = write_one(dir, &e);
    for (Extracted &e : files)
        if (!error) error = rename_held(e.file, e.path);

    for (Extracted &e : files) {
        if (e.file == INVALID_HANDLE_VALUE) {
            // The decoder let go of it and could not open it again: only its name is left.
            if (error && e.made) DeleteFileW(e.part);
            continue;
        }
        if (error) delete_held(e.file);
        else CloseHandle(e.file);
        if (!error) run_log(L"extracted %s", e.path);
    }
    if (error) run_log(L"extract failed: error %u", (unsigned)error);
    return error;
}
