// The caller check: the parent read from the launcher's own process, proved to be
// older than the launcher, and its token's elevation.
#include "caller.h"

#include <winternl.h>

enum {
    PARENT_QUERY_LIMITED = 0x1000,  // PROCESS_QUERY_LIMITED_INFORMATION, from Vista on
    TOKEN_ELEVATION_CLASS = 20,     // TokenElevation, from Vista on
};

static int before_vista(void)
{
    OSVERSIONINFOW info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExW(&info) && info.dwMajorVersion < 6;
}

static DWORD parent_id(DWORD *id)
{
    typedef LONG(NTAPI * QueryFn)(HANDLE, PROCESSINFOCLASS, void *, ULONG, ULONG *);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    QueryFn query = ntdll ? (QueryFn)(void *)GetProcAddress(ntdll, "NtQueryInformationProcess") : NULL;
    if (!query) return ERROR_PROC_NOT_FOUND;
    PROCESS_BASIC_INFORMATION info;
    ZeroMemory(&info, sizeof info);
    if (query(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, NULL) < 0)
        return ERROR_INVALID_FUNCTION;
    *id = (DWORD)info.InheritedFromUniqueProcessId;
    return *id ? 0 : ERROR_INVALID_HANDLE;
}

static ULONGLONG created(HANDLE process)
{
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
    return (ULONGLONG)creation.dwHighDateTime << 32 | creation.dwLowDateTime;
}

static int token_is_system(HANDLE token)
{
    union {
        TOKEN_USER user;
        BYTE bytes[128];
    } buffer;
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size)) return 0;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = NULL;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) return 0;
    const int same = EqualSid(buffer.user.User.Sid, system) != FALSE;
    FreeSid(system);
    return same;
}

static int read_token(HANDLE parent, Caller *c)
{
    HANDLE token = NULL;
    if (!OpenProcessToken(parent, TOKEN_QUERY, &token)) {
        c->error = GetLastError();
        return CALLER_UNKNOWN;
    }
    int kind = CALLER_LIMITED;
    DWORD elevated = 0, size = 0;
    if (token_is_system(token)) kind = CALLER_SYSTEM;
    else if (GetTokenInformation(token, (TOKEN_INFORMATION_CLASS)TOKEN_ELEVATION_CLASS, &elevated, sizeof elevated,
                                 &size) &&
             elevated)
        kind = CALLER_ELEVATED;
    CloseHandle(token);
    return kind;
}

int caller_may_steer(Caller *c)
{
    c->kind = CALLER_UNKNOWN;
    c->parent = 0;
    c->error = 0;
    if (before_vista()) {
        c->kind = CALLER_UNCHECKED;
        return 1;
    }
    c->error = parent_id(&c->parent);
    if (c->error) return 0;
    HANDLE parent = OpenProcess(PARENT_QUERY_LIMITED, FALSE, c->parent);
    if (!parent) parent = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, c->parent);
    if (!parent) {
        c->error = GetLastError() ? GetLastError() : ERROR_INVALID_PARAMETER;
        return 0;
    }
    // A parent that has ended may have left its ID to a process made after us.
    // Creation times tick coarsely: a parent that started us at once may share ours.
    const ULONGLONG parent_start = created(parent), own_start = created(GetCurrentProcess());
    if (!parent_start || !own_start || parent_start > own_start) c->error = ERROR_INVALID_HANDLE;
    else c->kind = read_token(parent, c);
    CloseHandle(parent);
    return c->kind == CALLER_ELEVATED || c->kind == CALLER_SYSTEM;
}

const wchar_t *caller_kind_name(int kind)
{
    switch (kind) {
    case CALLER_UNCHECKED:
        return L"not checked (no consent prompt on this system)";
    case CALLER_ELEVATED:
        return L"elevated";
    case CALLER_SYSTEM:
        return L"SYSTEM";
    case CALLER_LIMITED:
        return L"not elevated";
    }
    return L"unknown";
}
