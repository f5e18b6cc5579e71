// One launcher at a time: a mutex that an unelevated program cannot take first.
#ifndef LOCKMERE_LAUNCHER_SINGLE_INSTANCE_H
#define LOCKMERE_LAUNCHER_SINGLE_INSTANCE_H

#include <windows.h>

struct Instance {
    HANDLE mutex;      // held until the exit; NULL when none could be made
    HANDLE space;      // the private namespace it lives in, or NULL
    int running;       // another launcher holds it
    int in_private;    // it lives in the private namespace
};

// From Vista on, the mutex kMutexName in a private namespace of this session whose
// boundary is the Administrators group; where the system has none (2000, XP) or
// cannot make it, in the session's local namespace as before.
void take_instance(Instance *i);
void release_instance(Instance *i);

#endif
