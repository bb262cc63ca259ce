// Starting and counting the network layer's worker threads.
#include "net/net_thread.h"

#include "net/tcp_driver.h"

static volatile LONG live_worker_threads = 0;

HANDLE net_thread_start(LPTHREAD_START_ROUTINE routine, void *argument, DWORD *thread_id)
{
    // Counted before the thread exists, so that a thread that ends at once
    // never takes the count below zero.
    InterlockedIncrement(&live_worker_threads);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, routine, argument, 0, &id);
    if (!thread) {
        InterlockedDecrement(&live_worker_threads);
        return nullptr;
    }
    if (thread_id)
        *thread_id = id;
    return thread;
}

void net_thread_finished(void)
{
    InterlockedDecrement(&live_worker_threads);
}

int32_t net_worker_thread_count(void)
{
    return InterlockedCompareExchange(&live_worker_threads, 0, 0);
}
