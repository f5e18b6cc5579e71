// Who started the launcher, and whether that one may steer it by the command
// line: the consent prompt shows the signed launcher, not the arguments that its
// caller chose.
#ifndef LOCKMERE_LAUNCHER_CALLER_H
#define LOCKMERE_LAUNCHER_CALLER_H

#include <windows.h>

enum CallerKind {
    CALLER_UNCHECKED,  // Windows 2000 or XP: no consent prompt, nothing to check
    CALLER_ELEVATED,   // the parent's token is elevated
    CALLER_SYSTEM,     // the parent runs as LocalSystem (a deployment tool's service)
    CALLER_LIMITED,    // the parent's token is not elevated
    CALLER_UNKNOWN,    // no parent that can be shown to be the one that started us
};

struct Caller {
    int kind;       // CallerKind
    DWORD parent;   // the parent's process ID, 0 when not known
    DWORD error;    // why the parent could not be read (CALLER_UNKNOWN)
};

// Reads the parent: its ID as the system recorded it at our creation, a handle
// opened on it, its start no later than ours (else the ID was reused: not our
// parent), and its token. Returns 1 when the switches may be honoured.
int caller_may_steer(Caller *c);

// "elevated", "SYSTEM", ... for the log.
const wchar_t *caller_kind_name(int kind);

#endif
