// The access list of the job folder: everything the launcher later runs with its
// own rights lives below it, so no process without those rights may write there.
#ifndef LOCKMERE_PAYLOAD_JOB_SECURITY_H
#define LOCKMERE_PAYLOAD_JOB_SECURITY_H

#include <windows.h>

struct JobSecurity {
    SECURITY_ATTRIBUTES attributes;
    SECURITY_DESCRIPTOR descriptor;
    PSID system;
    PSID administrators;
    BYTE user[256];  // TOKEN_USER and the SID it points to
    BYTE acl[512];
};

// Fills `s` with a protected DACL (no inherited entries) giving full control, to
// folders and files below too, to SYSTEM and Administrators, and to the current
// user only when the launcher's token is not a member of Administrators. 1 on
// success; release with free_job_security either way.
int make_job_security(JobSecurity *s);
void free_job_security(JobSecurity *s);

#endif
