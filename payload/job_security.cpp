// The access list of the job folder, which its files inherit, and whether the
// launcher counts as an administrator: which temporary folder the job runs in.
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

int launcher_is_elevated(BOOL *elevated)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = NULL;
    *elevated = FALSE;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return 0;
    // A deny-only Administrators group (a filtered token) does not count.
    const BOOL ok = CheckTokenMembership(NULL, administrators, elevated);
    FreeSid(administrators);
    return ok != 0;
}

int make_job_security(JobSecurity *s, BOOL elevated)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY, creator = SECURITY_CREATOR_SID_AUTHORITY;
    s->system = NULL;
    s->administrators = NULL;
    s->owner_rights = NULL;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &s->system)) return 0;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &s->administrators))
        return 0;
    // OWNER RIGHTS (S-1-3-4), known from Vista on; older systems match it to nobody.
    if (!AllocateAndInitializeSid(&creator, 1, 4, 0, 0, 0, 0, 0, 0, 0, &s->owner_rights)) return 0;

    // Run without administrator rights, the launcher itself needs the user's entry.
    PSID user = NULL;
    if (!elevated) {
        user = current_user(s->user, sizeof s->user);
        if (!user) return 0;
    }

    ACL *acl = (ACL *)s->acl;
    if (!InitializeAcl(acl, sizeof s->acl, ACL_REVISION)) return 0;
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, INHERIT, FILE_ALL_ACCESS, s->system)) return 0;
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, INHERIT, FILE_ALL_ACCESS, s->administrators)) return 0;
    if (user && !AddAccessAllowedAceEx(acl, ACL_REVISION, INHERIT, FILE_ALL_ACCESS, user)) return 0;
    // An owner may always read the descriptor and rewrite the access list, unless an
    // OWNER RIGHTS entry says what it may: were the owner ever the user's own SID
    // (a default owner, a taken ownership), the user's unelevated processes could
    // otherwise grant themselves the folder.
    if (elevated && !AddAccessAllowedAceEx(acl, ACL_REVISION, INHERIT, READ_CONTROL, s->owner_rights)) return 0;

    if (!InitializeSecurityDescriptor(&s->descriptor, SECURITY_DESCRIPTOR_REVISION)) return 0;
    if (!SetSecurityDescriptorDacl(&s->descriptor, TRUE, acl, FALSE)) return 0;
    if (!SetSecurityDescriptorControl(&s->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return 0;
    // Elevated, the owner is not left to the token's default, which may be the user.
    if (elevated && !SetSecurityDescriptorOwner(&s->descriptor, s->administrators, FALSE)) return 0;

    return 1;
}

void free_job_security(JobSecurity *s)
{
    if (s->owner_rights) FreeSid(s->owner_rights);
    if (s->administrators) FreeSid(s->administrators);
    if (s->system) FreeSid(s->system);
    s->owner_rights = NULL;
    s->administrators = NULL;
    s->system = NULL;
}
