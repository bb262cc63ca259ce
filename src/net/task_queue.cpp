// The one network lock and the task queue primitives. Any thread may append
// or remove; every queue operation holds net_lock, which also publishes what
// a worker thread wrote before it queued an element.
#include "net/tcp_driver.h"

#include <windows.h>

#include "platform/debug.h"

static CRITICAL_SECTION net_lock;

void net_lock_init(void)
{
    InitializeCriticalSection(&net_lock);
}

// A worker thread still running (a shutdown whose limit passed) may yet
// enter the lock: it is then left for the process's end to take away.
void net_lock_delete(void)
{
    if (net_worker_thread_count() > 0)
        return;
    DeleteCriticalSection(&net_lock);
}

void net_lock_enter(void)
{
    EnterCriticalSection(&net_lock);
}

void net_lock_leave(void)
{
    LeaveCriticalSection(&net_lock);
}

void queue_append(task_element *element, task_queue *queue)
{
    net_lock_enter();
    if (element->next)
        debug_break();  // already linked somewhere
    element->next = nullptr;
    if (queue->tail)
        queue->tail->next = element;
    else
        queue->head = element;
    queue->tail = element;
    net_lock_leave();
}

int16_t queue_remove(task_element *element, task_queue *queue)
{
    int16_t result = -1;
    net_lock_enter();
    if (queue->head == element) {
        queue->head = element->next;
        if (!queue->head)
            queue->tail = nullptr;
        result = 0;
    } else {
        for (task_element *before = queue->head; before; before = before->next) {
            if (before->next != element)
                continue;
            before->next = element->next;
            if (queue->tail == element)
                queue->tail = before;
            result = 0;
            break;
        }
    }
    if (result == 0)
        element->next = nullptr;
    net_lock_leave();
    return result;
}

task_element *queue_first(task_queue *queue)
{
    net_lock_enter();
    task_element *head = queue->head;
    net_lock_leave();
    return head;
}
