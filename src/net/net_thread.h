// Worker threads of the network layer (driver calls, stream watchers,
// lookups), counted so that leak checks can see that every one has ended.
#pragma once

#include <windows.h>

// Starts a thread at once with the default stack size; null when it could
// not be created. The thread must call net_thread_finished as its last step.
HANDLE net_thread_start(LPTHREAD_START_ROUTINE routine, void *argument, DWORD *thread_id);
void net_thread_finished(void);
