// Files and folders opened relative to a folder's handle and deleted by handle,
// through ntdll, found at run time: nothing here goes through a path twice.
#ifndef LOCKMERE_PAYLOAD_NT_FILES_H
#define LOCKMERE_PAYLOAD_NT_FILES_H

#include <windows.h>

// An entry of a folder as its listing gives it.
struct FolderEntry {
    const wchar_t *name;  // not zero-terminated
    size_t length;        // in characters
    ULONG attributes;
    LARGE_INTEGER created;
};

// Opens `name` (`length` characters) relative to the folder `root` (NULL: `name`
// is a full NT path), a link or junction as itself, never followed; synchronous.
DWORD nt_open(HANDLE root, const wchar_t *name, size_t length, ACCESS_MASK access, ULONG share, ULONG options,
              HANDLE *opened);
// Opens the folder `nt_path` (a full NT path) as the system gives it: a link on
// the way, or at its end, is followed (the system's own temporary folders).
DWORD nt_open_folder_path(const wchar_t *nt_path, ACCESS_MASK access, ULONG share, HANDLE *opened);
// Makes the folder `name` relative to the folder `root` with `descriptor`, in one
// step: an existing name is ERROR_ALREADY_EXISTS.
DWORD nt_create_folder(HANDLE root, const wchar_t *name, size_t length, SECURITY_DESCRIPTOR *descriptor,
                       ACCESS_MASK access, ULONG share, HANDLE *created);
// Deletes what `file` is open on (with DELETE); a folder only when empty.
DWORD nt_delete(HANDLE file);
// The file system's number for what `file` is open on, the same for every handle
// on it and different for any other file or folder of the volume.
DWORD nt_file_index(HANDLE file, LARGE_INTEGER *index);
// The attributes and creation time of what `file` is open on.
DWORD nt_basic_info(HANDLE file, ULONG *attributes, LARGE_INTEGER *created);
// Calls `visit` for each entry of the folder open as `folder` (with
// FILE_LIST_DIRECTORY) that matches `mask` (NULL: all), "." and ".." left out,
// from the start of the listing; stops when `visit` returns 0.
DWORD nt_each_entry(HANDLE folder, const wchar_t *mask, int (*visit)(void *context, const FolderEntry *entry),
                    void *context);
// When the system last started, in the units of file times.
DWORD nt_boot_time(LARGE_INTEGER *boot);

// 1 when the link `entry` stands for was opened as itself: a system that follows
// it instead (Wine) hands out what it leads to, which is then not ours to touch.
int opened_as_listed(HANDLE opened, const FolderEntry *entry);

#endif
