// The process's network context and the main-thread side of the task queue:
// the hidden window that worker threads wake, stream_poll, which runs the
// queued task elements in bounded slices, and the shutdown that waits for
// the work still in flight.
#include "net/net.h"

#include <windows.h>

#include <stddef.h>

#include "net/tcp_driver.h"
#include "platform/debug.h"
#include "platform/trace.h"

static net_context the_net_context;

enum {
    NET_WAKE_MESSAGE = WM_APP + 1,
    NET_CONTINUE_TIMER = 1,
    // Runs out at the earliest due time of the waiting net_timers.
    NET_DEADLINE_TIMER = 2,
    // How long one stream_poll call may run tasks before the message loop
    // gets its turn again.
    POLL_SLICE_MS = 8,
};

static const char WAKE_WINDOW_CLASS[] = "pagewispnetwake";

// Set from the moment a wake-up is asked for until stream_poll finds the
// queue empty. Worker threads post only when it was clear, so that while the
// main thread knows of work, their wake-ups do not crowd out the user's
// input: posted messages are retrieved before input.
static std::atomic<bool> wake_requested{false};
// A continuation message or timer of the main thread's own is on its way,
// and whether it is the timer. Main thread only.
static bool continuation_pending = false;
static bool continuation_timer = false;
// End of the running stream_poll call's slice, in performance counter ticks.
static LONGLONG slice_end = 0;

static LONGLONG ticks_now(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

static LONGLONG ticks_per_ms(void)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart / 1000;
}

// The net_timers still waiting, in no order: a load has at most one, so the
// list stays short. Main thread only.
static net_timer *waiting_timers = nullptr;

enum { TIMER_IDLE = 0, TIMER_WAITING = 1, TIMER_QUEUED = 2 };

// Sets the wake window's deadline timer to the earliest due time, or kills
// it when no timer waits.
static void arm_deadline(void)
{
    HWND window = static_cast<HWND>(the_net_context.wake_window);
    if (!window)
        return;
    if (!waiting_timers) {
        KillTimer(window, NET_DEADLINE_TIMER);
        return;
    }
    uint32_t now = GetTickCount();
    uint32_t soonest = UINT32_MAX;
    for (net_timer *timer = waiting_timers; timer; timer = timer->next) {
        int32_t left = int32_t(timer->due - now);
        uint32_t wait = left > 0 ? uint32_t(left) : 0;
        if (wait < soonest)
            soonest = wait;
    }
    SetTimer(window, NET_DEADLINE_TIMER, soonest > USER_TIMER_MINIMUM ? soonest : USER_TIMER_MINIMUM, nullptr);
}

static void unlink_waiting(net_timer *timer)
{
    for (net_timer **link = &waiting_timers; *link; link = &(*link)->next) {
        if (*link == timer) {
            *link = timer->next;
            break;
        }
    }
    timer->next = nullptr;
}

static void run_expired_timer(task_element *element)
{
    net_timer *timer = reinterpret_cast<net_timer *>(reinterpret_cast<char *>(element) - offsetof(net_timer, task));
    element->procedure.store(nullptr);
    timer->state = TIMER_IDLE;
    timer->expired(timer);
}

// Moves every timer whose time has come to the task queue. A WM_TIMER
// message that was already on its way when its timer was stopped finds
// nothing due, so it is harmless.
static void queue_due_timers(void)
{
    uint32_t now = GetTickCount();
    for (net_timer **link = &waiting_timers; *link;) {
        net_timer *timer = *link;
        if (int32_t(timer->due - now) > 0) {
            link = &timer->next;
            continue;
        }
        *link = timer->next;
        timer->next = nullptr;
        timer->state = TIMER_QUEUED;
        timer->task.procedure.store(run_expired_timer);
        queue_append(&timer->task, &the_net_context.tasks);
    }
    arm_deadline();
}

void net_timer_start(net_timer *timer, uint32_t delay_ms, net_timer_procedure expired)
{
    net_timer_stop(timer);
    timer->expired = expired;
    timer->due = GetTickCount() + delay_ms;
    timer->state = TIMER_WAITING;
    timer->next = waiting_timers;
    waiting_timers = timer;
    arm_deadline();
}

void net_timer_stop(net_timer *timer)
{
    if (timer->state == TIMER_WAITING) {
        unlink_waiting(timer);
        arm_deadline();
    } else if (timer->state == TIMER_QUEUED) {
        queue_remove(&timer->task, &the_net_context.tasks);
        timer->task.procedure.store(nullptr);
    }
    timer->state = TIMER_IDLE;
}

static LRESULT CALLBACK wake_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_TIMER && wparam == NET_DEADLINE_TIMER) {
        queue_due_timers();
        stream_poll();
        return 0;
    }
    bool continuation = message == WM_TIMER && wparam == NET_CONTINUE_TIMER;
    if (message != NET_WAKE_MESSAGE && !continuation)
        return DefWindowProcA(window, message, wparam, lparam);
    // Only a continuation timer needs killing: the call is a round trip to
    // the window system, and wake-ups come once per burst of data.
    if (continuation_timer)
        KillTimer(window, NET_CONTINUE_TIMER);
    continuation_timer = false;
    continuation_pending = false;
    stream_poll();
    return 0;
}

// A message-only window of the main thread. Dialog boxes, menus and window
// moves run message loops of their own that drop thread messages but
// dispatch window messages, so a wake-up sent here always arrives.
static HWND create_wake_window(void)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA existing;
    if (!GetClassInfoA(instance, WAKE_WINDOW_CLASS, &existing)) {
        WNDCLASSA window_class = {};
        window_class.lpfnWndProc = wake_window_proc;
        window_class.hInstance = instance;
        window_class.lpszClassName = WAKE_WINDOW_CLASS;
        RegisterClassA(&window_class);
    }
    return CreateWindowExA(0, WAKE_WINDOW_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

net_context *net_context_open(void *)
{
    if (the_net_context.main_thread_id == 0) {
        the_net_context.main_thread_id = GetCurrentThreadId();
        the_net_context.wake_window = create_wake_window();
        the_net_context.closing = 0;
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

static bool post_wake(net_context *context)
{
    HWND window = static_cast<HWND>(context->wake_window);
    if (window)
        return PostMessageA(window, NET_WAKE_MESSAGE, 0, 0) != 0;
    return PostThreadMessageA(context->main_thread_id, WM_NULL, 0, 0) != 0;
}

void net_context_wake(net_context *context)
{
    if (wake_requested.exchange(true))
        return;
    // A wake-up that could not be posted must not keep later ones back.
    if (!post_wake(context))
        wake_requested.store(false);
}

// More work waits than the slice allowed. Input or a repaint waiting goes
// first: the continuation then comes as a timer, which the platform delivers
// only once nothing else waits; otherwise as a posted message, at once.
static void continue_later(net_context *context)
{
    if (continuation_pending)
        return;
    HWND window = static_cast<HWND>(context->wake_window);
    bool user_waits = HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT)) != 0;
    if (window && user_waits) {
        continuation_timer = SetTimer(window, NET_CONTINUE_TIMER, USER_TIMER_MINIMUM, nullptr) != 0;
        continuation_pending = continuation_timer;
    } else
        continuation_pending = post_wake(context);
    if (!continuation_pending)
        wake_requested.store(false);
}

static uint32_t queue_length(task_queue *tasks)
{
    uint32_t length = 0;
    net_lock_enter();
    for (task_element *element = tasks->head; element; element = element->next)
        length++;
    net_lock_leave();
    return length;
}

bool net_poll_time_left(void)
{
    return ticks_now() < slice_end;
}

void stream_poll(void)
{
    task_queue *tasks = &the_net_context.tasks;
    LONGLONG outer_slice_end = slice_end;
    slice_end = ticks_now() + POLL_SLICE_MS * ticks_per_ms();
    // Only what was queued when the call began: tasks queued meanwhile,
    // a stream's next notification among them, wait for the next call.
    uint32_t queued = queue_length(tasks);
    for (uint32_t ran = 0; ran < queued && net_poll_time_left();) {
        task_element *element = queue_first(tasks);
        if (!element)
            break;
        // A failed removal means another caller took the head first: look
        // again.
        if (queue_remove(element, tasks) != 0)
            continue;
        ran++;
        task_procedure procedure = element->procedure.load();
        if (!procedure) {
            debug_break();
            continue;
        }
        procedure(element);
    }
    slice_end = outer_slice_end;

    if (!queue_first(tasks)) {
        wake_requested.store(false);
        // A worker may have queued after the look and before the clear, and
        // then seen the request still set.
        if (!queue_first(tasks) || wake_requested.exchange(true))
            return;
    }
    continue_later(&the_net_context);
}

// Pumps the thread's messages and runs the queue until no stream record and
// no worker thread is left, or the time is up.
static bool drain_network_work(DWORD limit_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        stream_poll();
        if (!stream_list && net_worker_thread_count() == 0)
            return true;
        if (GetTickCount() - start >= limit_ms)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool net_shutdown(uint32_t limit_ms)
{
    the_net_context.closing = 1;
    stream_abort_all();
    bool drained = drain_network_work(limit_ms);
    if (!drained) {
        uint32_t streams = 0;
        for (stream *record = stream_list; record; record = record->next)
            streams++;
        trace_printf("network shutdown: %u stream(s) and %d worker thread(s) still busy after %u ms\n",
                     unsigned(streams), int(net_worker_thread_count()), unsigned(limit_ms));
    }
    // Every stream has stopped its timers by now; any other owner's timer
    // could no longer fire without the window.
    if (drained && waiting_timers)
        debug_break();
    waiting_timers = nullptr;
    if (HWND window = static_cast<HWND>(the_net_context.wake_window))
        DestroyWindow(window);
    the_net_context.wake_window = nullptr;
    the_net_context.main_thread_id = 0;
    continuation_pending = false;
    continuation_timer = false;
    return drained;
}
