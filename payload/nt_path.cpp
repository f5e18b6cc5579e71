#include "nt_path.h"

#include "bounded_text.h"

static int is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

static int is_letter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

int nt_path_of(const wchar_t *path, wchar_t *out, size_t capacity)
{
    if (capacity > 0) out[0] = 0;
    if (is_separator(path[0]) && is_separator(path[1])) {
        // A local device path (\\?\ or \\.\) names the NT object already, after its
        // prefix: a drive, a volume, or UNC\server\share.
        if ((path[2] == L'?' || path[2] == L'.') && is_separator(path[3]))
            return path[4] != 0 && text_format(out, capacity, L"\\??\\%s", path + 4);
        return path[2] != 0 && text_format(out, capacity, L"\\??\\UNC\\%s", path + 2);
    }
    if (is_letter(path[0]) && path[1] == L':' && is_separator(path[2]))
        return text_format(out, capacity, L"\\??\\%s", path);
    return 0;  // relative, or drive-relative: not what GetTempPathW gives
}
