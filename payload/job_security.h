// Who the install job protects its folder from, and how: everything the launcher
// later runs with its own rights lives below that folder, so no process without
// those rights may write there.
#ifndef LOCKMERE_PAYLOAD_JOB_SECURITY_H
#define LOCKMERE_PAYLOAD_JOB_SECURITY_H

#include <windows.h>

struct JobSecurity {
    SECURITY_DESCRIPTOR descriptor;
    PSID system;
    PSID administrators;
    PSID owner_rights;
    BYTE user[256];  // TOKEN_USER and the SID it points to
    BYTE acl[512];
};

// 1 with *elevated set when the launcher's token could be asked whether it is a
// member of Administrators (an elevated token on Vista and later; an
// administrator's on Windows 2000 and XP); else 0.
int launcher_is_elevated(BOOL *elevated);

// Fills `s` with a protected DACL (no inherited entries) that folders and files
// below inherit. Elevated: full control for SYSTEM and Administrators,
// Administrators the owner, and the owner, whoever it ends up being, no more than
// reading the descriptor (OWNER RIGHTS). Not elevated: full control for SYSTEM,
// Administrators and the current user, who stays the owner. 1 on success;
// release with free_job_security either way.
int make_job_security(JobSecurity *s, BOOL elevated);
void free_job_security(JobSecurity *s);

#endif
