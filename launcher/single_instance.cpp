// The single-instance mutex: in a private namespace of the Administrators from
// Vista on, in the session's local namespace before.
#include "single_instance.h"

#include "bounded_text.h"
#include "launcher_names.h"

enum { NAME_CAPACITY = 96 };

typedef HANDLE(WINAPI *CreateBoundaryFn)(LPCWSTR, ULONG);
typedef BOOL(WINAPI *AddSidFn)(HANDLE *, PSID);
typedef void(WINAPI *DeleteBoundaryFn)(HANDLE);
typedef HANDLE(WINAPI *CreateSpaceFn)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
typedef HANDLE(WINAPI *OpenSpaceFn)(LPVOID, LPCWSTR);
typedef BOOLEAN(WINAPI *CloseSpaceFn)(HANDLE, ULONG);
typedef BOOL(WINAPI *SessionOfFn)(DWORD, DWORD *);

static void *kernel32(const char *name)
{
    HMODULE k = GetModuleHandleW(L"kernel32.dll");
    return k ? (void *)GetProcAddress(k, name) : NULL;
}

// The private namespace, made or opened; NULL where there is none to be had.
static HANDLE open_space(const wchar_t *name)
{
    CreateBoundaryFn create_boundary = (CreateBoundaryFn)kernel32("CreateBoundaryDescriptorW");
    AddSidFn add_sid = (AddSidFn)kernel32("AddSIDToBoundaryDescriptor");
    DeleteBoundaryFn delete_boundary = (DeleteBoundaryFn)kernel32("DeleteBoundaryDescriptor");
    CreateSpaceFn create_space = (CreateSpaceFn)kernel32("CreatePrivateNamespaceW");
    OpenSpaceFn open_space_fn = (OpenSpaceFn)kernel32("OpenPrivateNamespaceW");
    if (!create_boundary || !add_sid || !delete_boundary || !create_space || !open_space_fn) return NULL;

    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = NULL;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return NULL;
    HANDLE space = NULL;
    HANDLE boundary = create_boundary(name, 0);
    if (boundary && add_sid(&boundary, administrators)) {
        // Only a token with Administrators in it may make the namespace: an
        // unelevated program can neither make it first nor put objects in it.
        space = create_space(NULL, boundary, name);
        if (!space && GetLastError() == ERROR_ALREADY_EXISTS) space = open_space_fn(boundary, name);
    }
    if (boundary) delete_boundary(boundary);
    FreeSid(administrators);
    return space;
}

void take_instance(Instance *i)
{
    i->mutex = NULL;
    i->space = NULL;
    i->running = 0;
    i->in_private = 0;

    // One namespace per session, as the local one was.
    DWORD session = 0;
    SessionOfFn session_of = (SessionOfFn)kernel32("ProcessIdToSessionId");
    if (session_of) session_of(GetCurrentProcessId(), &session);
    wchar_t digits[12], space_name[NAME_CAPACITY], mutex_name[NAME_CAPACITY];
    int n = 0;
    do {
        digits[n++] = (wchar_t)(L'0' + session % 10);
        session /= 10;
    } while (session && n < 11);
    wchar_t session_text[12];
    for (int k = 0; k < n; k++) session_text[k] = digits[n - 1 - k];
    session_text[n] = 0;

    if (text_format(space_name, NAME_CAPACITY, L"LocmerSSgi_Setup_%s", session_text)) i->space = open_space(space_name);
    if (i->space && text_format(mutex_name, NAME_CAPACITY, L"%s\\%s", space_name, kMutexName)) {
        i->mutex = CreateMutexW(NULL, TRUE, mutex_name);
        i->running = i->mutex && GetLastError() == ERROR_ALREADY_EXISTS;
        if (i->mutex) {
            i->in_private = 1;
            return;
        }
    }
    // Local namespace: each logon has its own, so one launcher per user session.
    i->mutex = CreateMutexW(NULL, TRUE, kMutexName);
    i->running = GetLastError() == ERROR_ALREADY_EXISTS;
}

void release_instance(Instance *i)
{
    if (i->mutex && i->mutex != INVALID_HANDLE_VALUE) CloseHandle(i->mutex);
    i->mutex = NULL;
    CloseSpaceFn close_space = (CloseSpaceFn)kernel32("ClosePrivateNamespace");
    if (i->space && close_space) close_space(i->space, 0);
    i->space = NULL;
}
