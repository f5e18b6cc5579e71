// The UI thread runs the install job: while it works or waits, the messages that
// other threads send to it (broadcasts among them) are answered, and nothing else.
#ifndef LOCKMERE_COMMON_SENT_MESSAGES_H
#define LOCKMERE_COMMON_SENT_MESSAGES_H

#include <windows.h>

// Handles every message that other threads have sent to this one; posted ones stay queued.
void answer_sent_messages(void);

#endif
