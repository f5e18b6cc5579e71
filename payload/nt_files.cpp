#include "nt_files.h"

#include <winternl.h>

#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif

enum {
    FILE_DIRECTORY_INFORMATION_CLASS = 1,
    FILE_BASIC_INFORMATION_CLASS = 4,
    FILE_INTERNAL_INFORMATION_CLASS = 6,
    FILE_DISPOSITION_INFORMATION_CLASS = 13,
    SYSTEM_TIME_OF_DAY_INFORMATION_CLASS = 3,
    NT_NO_MORE_FILES = (LONG)0x80000006,
    NT_INFO_LENGTH_MISMATCH = (LONG)0xC0000004,
    LISTING_BYTES = 4096,
};

typedef LONG(NTAPI *NtCreateFileFn)(HANDLE *, ACCESS_MASK, OBJECT_ATTRIBUTES *, IO_STATUS_BLOCK *, LARGE_INTEGER *,
                                    ULONG, ULONG, ULONG, ULONG, void *, ULONG);
typedef LONG(NTAPI *NtSetInformationFileFn)(HANDLE, IO_STATUS_BLOCK *, void *, ULONG, ULONG);
typedef LONG(NTAPI *NtQueryInformationFileFn)(HANDLE, IO_STATUS_BLOCK *, void *, ULONG, ULONG);
typedef LONG(NTAPI *NtQueryDirectoryFileFn)(HANDLE, HANDLE, void *, void *, IO_STATUS_BLOCK *, void *, ULONG, ULONG,
                                            BOOLEAN, UNICODE_STRING *, BOOLEAN);
typedef LONG(NTAPI *NtQuerySystemInformationFn)(ULONG, void *, ULONG, ULONG *);
typedef ULONG(NTAPI *RtlNtStatusToDosErrorFn)(LONG);

struct DirectoryInformation {
    ULONG next;
    ULONG index;
    LARGE_INTEGER created, accessed, written, changed, end, allocated;
    ULONG attributes;
    ULONG name_bytes;
    WCHAR name[1];
};

struct BasicInformation {
    LARGE_INTEGER created, accessed, written, changed;
    ULONG attributes;
};

struct TimeOfDay {
    LARGE_INTEGER boot, now, bias;
    ULONG zone, reserved;
    ULONGLONG boot_bias, sleep_bias;
};

static FARPROC ntdll_function(const char *name)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? GetProcAddress(ntdll, name) : NULL;
}

static DWORD win32_of(LONG status)
{
    RtlNtStatusToDosErrorFn to_win32 = (RtlNtStatusToDosErrorFn)(void *)ntdll_function("RtlNtStatusToDosError");
    const DWORD error = to_win32 ? to_win32(status) : 0;
    return error ? error : ERROR_GEN_FAILURE;
}

static void name_of(UNICODE_STRING *u, const wchar_t *name, size_t length)
{
    u->Buffer = (PWSTR)name;
    u->Length = (USHORT)(length * sizeof(wchar_t));
    u->MaximumLength = u->Length;
}

static DWORD create(HANDLE root, const wchar_t *name, size_t length, ACCESS_MASK access, ULONG share, ULONG disposition,
                    ULONG options, SECURITY_DESCRIPTOR *descriptor, HANDLE *opened)
{
    *opened = INVALID_HANDLE_VALUE;
    NtCreateFileFn nt_create_file = (NtCreateFileFn)(void *)ntdll_function("NtCreateFile");
    if (!nt_create_file) return ERROR_PROC_NOT_FOUND;
    if (length > 32000) return ERROR_FILENAME_EXCED_RANGE;
    UNICODE_STRING u;
    name_of(&u, name, length);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &u, OBJ_CASE_INSENSITIVE, root, descriptor);
    IO_STATUS_BLOCK io;
    HANDLE h = NULL;
    const LONG status = nt_create_file(&h, access | SYNCHRONIZE, &attributes, &io, NULL, FILE_ATTRIBUTE_NORMAL, share,
                                       disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0);
    if (status < 0) return win32_of(status);
    *opened = h;
    return 0;
}

DWORD nt_open(HANDLE root, const wchar_t *name, size_t length, ACCESS_MASK access, ULONG share, ULONG options,
              HANDLE *opened)
{
    return create(root, name, length, access, share, FILE_OPEN, options | FILE_OPEN_REPARSE_POINT, NULL, opened);
}

DWORD nt_open_folder_path(const wchar_t *nt_path, ACCESS_MASK access, ULONG share, HANDLE *opened)
{
    return create(NULL, nt_path, wcslen(nt_path), access, share, FILE_OPEN, FILE_DIRECTORY_FILE, NULL, opened);
}

DWORD nt_create_folder(HANDLE root, const wchar_t *name, size_t length, SECURITY_DESCRIPTOR *descriptor,
                       ACCESS_MASK access, ULONG share, HANDLE *created)
{
    return create(root, name, length, access, share, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                  descriptor, created);
}

DWORD nt_delete(HANDLE file)
{
    NtSetInformationFileFn set = (NtSetInformationFileFn)(void *)ntdll_function("NtSetInformationFile");
    if (!set) return ERROR_PROC_NOT_FOUND;
    BOOLEAN delete_it = TRUE;
    IO_STATUS_BLOCK io;
    const LONG status = set(file, &io, &delete_it, sizeof delete_it, FILE_DISPOSITION_INFORMATION_CLASS);
    return status < 0 ? win32_of(status) : 0;
}

DWORD nt_file_index(HANDLE file, LARGE_INTEGER *index)
{
    NtQueryInformationFileFn query = (NtQueryInformationFileFn)(void *)ntdll_function("NtQueryInformationFile");
    if (!query) return ERROR_PROC_NOT_FOUND;
    LARGE_INTEGER number;
    IO_STATUS_BLOCK io;
    const LONG status = query(file, &io, &number, sizeof number, FILE_INTERNAL_INFORMATION_CLASS);
    if (status < 0) return win32_of(status);
    *index = number;
    return 0;
}

DWORD nt_basic_info(HANDLE file, ULONG *attributes, LARGE_INTEGER *created)
{
    NtQueryInformationFileFn query = (NtQueryInformationFileFn)(void *)ntdll_function("NtQueryInformationFile");
    if (!query) return ERROR_PROC_NOT_FOUND;
    BasicInformation basic;
    IO_STATUS_BLOCK io;
    const LONG status = query(file, &io, &basic, sizeof basic, FILE_BASIC_INFORMATION_CLASS);
    if (status < 0) return win32_of(status);
    if (attributes) *attributes = basic.attributes;
    if (created) *created = basic.created;
    return 0;
}

DWORD nt_each_entry(HANDLE folder, const wchar_t *mask, int (*visit)(void *context, const FolderEntry *entry),
                    void *context)
{
    NtQueryDirectoryFileFn query = (NtQueryDirectoryFileFn)(void *)ntdll_function("NtQueryDirectoryFile");
    if (!query) return ERROR_PROC_NOT_FOUND;
    // ULONGLONG: the entries' times are 8-byte aligned.
    ULONGLONG listing[LISTING_BYTES / sizeof(ULONGLONG)];
    UNICODE_STRING pattern;
    if (mask) name_of(&pattern, mask, wcslen(mask));
    for (BOOLEAN first = TRUE;; first = FALSE) {
        IO_STATUS_BLOCK io;
        const LONG status = query(folder, NULL, NULL, NULL, &io, listing, sizeof listing,
                                  FILE_DIRECTORY_INFORMATION_CLASS, FALSE, first && mask ? &pattern : NULL, first);
        if (status == NT_NO_MORE_FILES) return 0;
        if (status < 0) return first && status == (LONG)0xC000000F ? 0 : win32_of(status);  // no such file: none match
        const BYTE *at = (const BYTE *)listing, *end = at + io.Information;
        for (;;) {
            const DirectoryInformation *d = (const DirectoryInformation *)at;
            if ((const BYTE *)d->name + d->name_bytes > end) return ERROR_INVALID_DATA;
            FolderEntry entry = {d->name, d->name_bytes / sizeof(wchar_t), d->attributes, d->created};
            const int dots = (entry.length == 1 && entry.name[0] == L'.') ||
                             (entry.length == 2 && entry.name[0] == L'.' && entry.name[1] == L'.');
            if (!dots && !visit(context, &entry)) return 0;
            if (!d->next) break;
            at += d->next;
            if (at >= end) break;
        }
    }
}

DWORD nt_boot_time(LARGE_INTEGER *boot)
{
    NtQuerySystemInformationFn query =
        (NtQuerySystemInformationFn)(void *)ntdll_function("NtQuerySystemInformation");
    if (!query) return ERROR_PROC_NOT_FOUND;
    TimeOfDay t;
    ZeroMemory(&t, sizeof t);
    ULONG got = 0;
    // Windows 2000 knows the first 32 bytes only.
    LONG status = query(SYSTEM_TIME_OF_DAY_INFORMATION_CLASS, &t, sizeof t, &got);
    if (status == NT_INFO_LENGTH_MISMATCH) status = query(SYSTEM_TIME_OF_DAY_INFORMATION_CLASS, &t, 32, &got);
    if (status < 0) return win32_of(status);
    if (t.boot.QuadPart <= 0) return ERROR_INVALID_DATA;
    *boot = t.boot;
    return 0;
}

int opened_as_listed(HANDLE opened, const FolderEntry *entry)
{
    ULONG attributes = 0;
    if (nt_basic_info(opened, &attributes, NULL)) return 0;
    const ULONG kinds = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
    return (attributes & kinds) == (entry->attributes & kinds);
}
