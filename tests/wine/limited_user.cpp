#include "limited_user.h"

#include <windows.h>

#include "iat_hook.h"

typedef BOOL(WINAPI *CheckTokenMembershipFn)(HANDLE, PSID, PBOOL);
static CheckTokenMembershipFn g_real;

static bool is_administrators(PSID sid)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = NULL;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return false;
    const bool same = EqualSid(sid, admins) != FALSE;
    FreeSid(admins);
    return same;
}

static BOOL WINAPI not_an_administrator(HANDLE token, PSID sid, PBOOL member)
{
    const BOOL ok = g_real(token, sid, member);
    if (ok && is_administrators(sid)) *member = FALSE;
    return ok;
}

bool as_limited_user(bool on)
{
    if (on == (g_real != NULL)) return true;
    if (on) {
        g_real = (CheckTokenMembershipFn)hook_import("advapi32.dll", "CheckTokenMembership",
                                                     (void *)not_an_administrator);
        return g_real != NULL;
    }
    hook_import("advapi32.dll", "CheckTokenMembership", (void *)g_real);
    g_real = NULL;
    return true;
}
