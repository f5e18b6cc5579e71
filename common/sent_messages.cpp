// Answering the messages other threads send to the UI thread while it runs the
// job, without taking a posted one from its queue.
#include "sent_messages.h"

void answer_sent_messages(void)
{
    MSG msg;
    PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}
