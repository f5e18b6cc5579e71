#include "job_security.h"

enum { INHERIT = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE };

// The SID of the token's user, in `buffer`; NULL when it cannot be read.
static PSID current_user(BYTE *buffer, DWORD size)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return NULL;
    DWORD needed = 0;
    const BOOL ok = GetTokenInformation(token, TokenUser, buffer, size, &needed);
    CloseHandle(token);
    return ok ? ((TOKEN_USER *)buffer)->User.Sid : NULL;
}

int make_job_security(JobSecurity *s)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    s->system = NULL;
    s->administrators = NULL;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &s->system)) return 0;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &s->administrators))
        return 0;

    // Elevated, the user's own unelevated processes must not reach the folder; run
    // without administrator rights, the launcher itself needs the user's entry.
    BOOL is_admin = FALSE;
    if (!CheckTokenMembership(NULL, s->administrators, &is_admin)) return 0;
    PSID user = NULL;
    if (!is_admin) {
        user = current_user(s->user, sizeof s->user);
        if (!user) return 0;
    }

    ACL *acl = (ACL *)s->acl;
    if (!InitializeAcl(acl, sizeof s->acl, ACL_REVISION)) return 0;
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, INHERIT, FILE_ALL_ACCESS, s->system)) return 0;
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, INHERIT, FILE_ALL_ACCESS, s->administrators)) return 0;
    if (user && !AddAccessAllowedAceEx(acl, ACL_REVISION, INHERIT, FILE_ALL_ACCESS, user)) return 0;

    if (!InitializeSecurityDescriptor(&s->descriptor, SECURITY_DESCRIPTOR_REVISION)) return 0;
    if (!SetSecurityDescriptorDacl(&s->descriptor, TRUE, acl, FALSE)) return 0;
    if (!SetSecurityDescriptorControl(&s->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return 0;

    s->attributes.nLength = sizeof s->attributes;
    s->attributes.lpSecurityDescriptor = &s->descriptor;
    s->attributes.bInheritHandle = FALSE;
    return 1;
}

void free_job_security(JobSecurity *s)
{
    if (s->administrators) FreeSid(s->administrators);
    if (s->system) FreeSid(s->system);
    s->administrators = NULL;
    s->system = NULL;
}
