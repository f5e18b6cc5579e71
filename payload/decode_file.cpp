// The file side of the decoder: file-backed streams for decode_lzma_alone and
// the in-place decode through a scratch file.
#include "payload.h"

#include <wchar.h>

#include "bounded_text.h"
#include "lzma_alone.h"

// ReadFile and WriteFile move at most this much per call.
static const DWORD kMaxIoChunk = 4u << 20;

struct LzmaInStream {
    ISeqInStream vt;  // first, so the SDK's stream pointer is the record itself
    HANDLE file;
};

struct LzmaOutStream {
    ISeqOutStream vt;
    HANDLE file;
};

struct LzmaFileStreams {
    LzmaInStream in;
    LzmaOutStream out;
};

static wchar_t g_scratch_name[MAX_PATH];

static SRes Read(void *p, void *buf, size_t *size)
{
    LzmaInStream *stream = (LzmaInStream *)p;
    size_t wanted = *size;
    Byte *at = (Byte *)buf;
    if (wanted == 0) return SZ_OK;
    *size = 0;
    for (;;) {
        DWORD chunk = wanted < kMaxIoChunk ? (DWORD)wanted : kMaxIoChunk;
        DWORD got = 0;
        BOOL ok = ReadFile(stream->file, at, chunk, &got, NULL);
        *size += got;
        at += got;
        wanted -= got;
        if (!ok) return SZ_ERROR_READ;
        if (got == 0 || wanted == 0) return SZ_OK;
    }
}

static size_t Write(void *p, const void *data, size_t size)
{
    LzmaOutStream *stream = (LzmaOutStream *)p;
    const Byte *at = (const Byte *)data;
    size_t written = 0;
    while (written < size) {
        size_t left = size - written;
        DWORD chunk = left < kMaxIoChunk ? (DWORD)left : kMaxIoChunk;
        DWORD put = 0;
        if (!WriteFile(stream->file, at + written, chunk, &put, NULL) || put == 0) break;
        written += put;
    }
    return written;
}

// 0 when a handle came back, else the reason that GetLastError gives.
static DWORD open_file(HANDLE *file, const wchar_t *path, DWORD access, DWORD disposition)
{
    *file = CreateFileW(path, access, FILE_SHARE_READ, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    if (*file != INVALID_HANDLE_VALUE) return 0;
    DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
}

static void close_file(HANDLE *file)
{
    // A failed close is not acted on; the handle is dropped only when it closed.
    if (*file != INVALID_HANDLE_VALUE && CloseHandle(*file)) *file = INVALID_HANDLE_VALUE;
}

const wchar_t *make_scratch_file_name(const wchar_t *beside)
{
    // The scratch file goes into the folder of the file it will be copied over, so
    // that the folder's protection covers it: in the temporary directory itself an
    // unelevated process could replace it between the decode and the copy.
    wchar_t folder[MAX_PATH];
    if (!text_copy(folder, MAX_PATH, beside)) return NULL;
    wchar_t *slash = wcsrchr(folder, L'\\');
    if (!slash) return NULL;
    if (slash == folder || slash[-1] == L':') slash[1] = 0;  // a root folder keeps its backslash
    else slash[0] = 0;
    if (GetTempFileNameW(folder, L"UAS", 0, g_scratch_name) == 0) return NULL;
    return g_scratch_name;
}

int decode_file(const wchar_t *input, const wchar_t *output)
{
    const int in_place = _wcsicmp(input, output) == 0;
    const wchar_t *target = in_place ? make_scratch_file_name(input) : output;

    LzmaFileStreams streams;
    streams.in.vt.Read = Read;
    streams.in.file = INVALID_HANDLE_VALUE;
    streams.out.vt.Write = Write;
    streams.out.file = INVALID_HANDLE_VALUE;

    if (open_file(&streams.in.file, input, GENERIC_READ, OPEN_EXISTING) != 0) return 0;
    if (!target || open_file(&streams.out.file, target, GENERIC_WRITE, CREATE_ALWAYS) != 0) {
        close_file(&streams.in.file);
        return 0;
    }

    const SRes res = decode_lzma_alone(&streams.in.vt, &streams.out.vt);

    close_file(&streams.out.file);
    if (res != SZ_OK) DeleteFileW(target);  // result not looked at
    close_file(&streams.in.file);
    if (res != SZ_OK) return 0;
    if (!in_place) return 1;

    // The input is rewritten only now, after the whole decode has succeeded.
    const BOOL copied = CopyFileW(target, input, FALSE);
    DeleteFileW(target);  // result not looked at
    return copied ? 1 : 0;
}
