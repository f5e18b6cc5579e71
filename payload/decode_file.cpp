// The file side of the decoder: file-backed streams for decode_lzma_alone and
// the in-place decode of a held file through a scratch file beside it.
#include "payload.h"

#include <wchar.h>

#include "bounded_text.h"
#include "file_io.h"
#include "launcher_names.h"

struct LzmaInStream {
    ISeqInStream vt;  // first, so the SDK's stream pointer is the record itself
    HANDLE file;
    DWORD error;
};

struct LzmaOutStream {
    ISeqOutStream vt;
    HANDLE file;
    DWORD error;
};

static SRes Read(ISeqInStreamPtr p, void *buf, size_t *size)
{
    LzmaInStream *stream = (LzmaInStream *)p;  // the record the SDK's pointer stands for
    size_t wanted = *size;
    Byte *at = (Byte *)buf;
    if (wanted == 0) return SZ_OK;
    *size = 0;
    for (;;) {
        DWORD chunk = wanted < MAX_IO_CHUNK ? (DWORD)wanted : (DWORD)MAX_IO_CHUNK;
        DWORD got = 0;
        BOOL ok = ReadFile(stream->file, at, chunk, &got, NULL);
        *size += got;
        at += got;
        wanted -= got;
        if (!ok) {
            stream->error = GetLastError();
            return SZ_ERROR_READ;
        }
        if (got == 0 || wanted == 0) return SZ_OK;
    }
}

static size_t Write(ISeqOutStreamPtr p, const void *data, size_t size)
{
    LzmaOutStream *stream = (LzmaOutStream *)p;
    stream->error = write_all(stream->file, data, (DWORD)size);
    return stream->error ? 0 : size;
}

// The Win32 error that stands for a decoder result.
static DWORD decode_error(SRes res, const LzmaInStream *in, const LzmaOutStream *out)
{
    switch (res) {
    case SZ_OK:
        return 0;
    case SZ_ERROR_READ:
        return in->error ? in->error : ERROR_READ_FAULT;
    case SZ_ERROR_WRITE:
        return out->error ? out->error : ERROR_WRITE_FAULT;
    case SZ_ERROR_MEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:  // a damaged, cut or foreign payload
        return ERROR_FILE_CORRUPT;
    }
}

// Stores in `name` (MAX_PATH characters) the full path of a new, empty file made
// by GetTempFileNameW with the prefix "UAS" in the folder of the file `beside`.
static int make_scratch_file_name(const wchar_t *beside, wchar_t *name)
{
    // The scratch file goes into the folder of the file it will be copied over, so
    // that the folder's protection covers it: in the temporary directory itself an
    // unelevated process could replace it between the decode and the copy.
    wchar_t folder[MAX_PATH];
    if (!text_copy(folder, MAX_PATH, beside)) return 0;
    wchar_t *slash = wcsrchr(folder, L'\\');
    if (!slash) return 0;
    if (slash == folder || slash[-1] == L':') slash[1] = 0;  // a root folder keeps its backslash
    else slash[0] = 0;
    return GetTempFileNameW(folder, kScratchPrefix, 0, name) != 0;
}

// The scratch file, open for this process alone and deleted when its handle
// closes, on every path; INVALID_HANDLE_VALUE with *error set when none was made.
static HANDLE open_scratch_file(const wchar_t *beside, DWORD *error)
{
    wchar_t name[MAX_PATH];
    if (!make_scratch_file_name(beside, name)) {
        *error = last_error_or(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    // GetTempFileNameW left an empty file; made anew with CREATE_NEW, the name
    // cannot be something that someone else put there in the meantime.
    DeleteFileW(name);  // result not looked at: CreateFileW decides
    HANDLE scratch = CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, NULL, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (scratch == INVALID_HANDLE_VALUE) *error = last_error_or(ERROR_FILE_EXISTS);
    return scratch;
}

DWORD decode_file(HANDLE *file, const wchar_t *path, const LzmaAloneProgress *progress)
{
    DWORD error = 0;
    HANDLE scratch = open_scratch_file(path, &error);
    if (scratch == INVALID_HANDLE_VALUE) return error;

    LzmaInStream in = {{Read}, *file, 0};
    LzmaOutStream out = {{Write}, scratch, 0};
    error = rewind_file(*file);
    if (!error) error = decode_error(decode_lzma_alone(&in.vt, &out.vt, progress), &in, &out);

    // The file is rewritten only now, after the whole decode has succeeded.
    if (!error) error = copy_contents(scratch, *file);

    // The program must not be open for writing when it starts, so the writable
    // handle gives way to a read-only one that shares reading alone. In the moment
    // between the two anyone might get at the file: the bytes are taken only when
    // they are still those of the decode.
    if (!error) {
        CloseHandle(*file);
        // DELETE lets the holder rename or remove the file by this handle (the
        // extracted installers); others still may not, and a process started from
        // the file shares deletion.
        *file = CreateFileW(path, GENERIC_READ | DELETE, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            NULL);
        if (*file == INVALID_HANDLE_VALUE) error = last_error_or(ERROR_OPEN_FAILED);
        else error = compare_contents(*file, scratch);
    }
    CloseHandle(scratch);  // and so deleted
    return error;
}
