// The process's network context and the main-thread side of the task queue:
// stream_poll runs, one by one, the task elements that worker threads queued.
#include "net/net.h"

#include <windows.h>

#include "platform/debug.h"

static net_context the_net_context;

net_context *net_context_open(void *)
{
    if (the_net_context.main_thread_id == 0) {
        the_net_context.main_thread_id = GetCurrentThreadId();
        // A thread has no message queue until it first asks for messages,
        // and wake-ups posted to it before then would be lost.
        MSG message;
        PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    }
    return &the_net_context;
}

void net_context_retain(net_context *)
{
}

void net_context_release(net_context *)
{
}

void stream_poll(void)
{
    task_queue *tasks = &the_net_context.tasks;
    // A failed removal means another caller took the head first: look again.
    while (task_element *element = queue_first(tasks)) {
        if (queue_remove(element, tasks) != 0)
            continue;
        task_procedure procedure = element->procedure.load();
        if (!procedure) {
            debug_break();
            continue;
        }
        procedure(element);
    }
}
