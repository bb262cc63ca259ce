// Network streams as the main thread sees them: the network context with its
// task queue, and the stream record, one outgoing TCP connection that looks
// up its host, connects, sends its queued output and hands every received
// byte, the end of data and failures to its listener. Everything here runs
// on the main thread; worker threads only queue task elements and wake the
// message loop, whose stream_poll runs them.
#pragma once

#include <atomic>
#include <stdint.h>

#include "net/resolver.h"
#include "net/tcp_driver.h"
#include "platform/content_sink.h"
#include "platform/mem.h"

// One static record for the whole process.
struct net_context {
    int16_t driver_result;     // of the last driver_open attempt
    int16_t resolver_result;   // of the last resolver_open attempt
    uint8_t driver_opened;
    uint8_t resolver_opened;
    int16_t driver_reference;  // put into every parameter block
    task_queue tasks;          // elements waiting for the main thread
    uint32_t main_thread_id;   // the thread that runs stream_poll
    void *wake_window;         // its hidden window, target of the wake-up message
    uint8_t closing;           // 1 during net_shutdown: no new connection starts
};

// Records the calling thread as the one that runs stream_poll, unless one is
// recorded already. The window argument is not used.
net_context *net_context_open(void *window);
void net_context_retain(net_context *context);
void net_context_release(net_context *context);

// Any thread, after queueing a task element: makes the main thread run
// stream_poll soon, from its message loop or from any modal loop it is in.
void net_context_wake(net_context *context);

// Runs the tasks that were queued when the call began, for a few
// milliseconds at most, so the message loop answers the user at any load;
// what remains gets the loop woken again. Main thread, after every message.
void stream_poll(void);
// Whether the running stream_poll call has time left: a task that could go
// on for long does one step, then queues itself again once it has not.
bool net_poll_time_left(void);

// Work that waits for a delay on the main thread: once the delay has
// passed, the wake window's timer queues the element behind the tasks
// waiting then, and stream_poll runs it like any other task. The record
// lives in the owner's own block; the owner stops it before freeing it.
struct net_timer;
typedef void (*net_timer_procedure)(net_timer *timer);
struct net_timer {
    task_element task;             // in the task queue once the delay has passed
    net_timer *next;               // in the list of timers still waiting
    net_timer_procedure expired;   // run by stream_poll
    uint32_t due;                  // tick count
    uint8_t state;                 // 0 idle, 1 waiting, 2 queued
};

// Main thread. Starting a timer that is waiting or queued starts it afresh.
void net_timer_start(net_timer *timer, uint32_t delay_ms, net_timer_procedure expired);
// Main thread: the procedure will not run. Harmless on an idle timer.
void net_timer_stop(net_timer *timer);

enum { NET_SHUTDOWN_LIMIT_MS = 2000 };

// For the program's end, after the windows let go of their streams and
// before Winsock is cleaned up: refuses new connections, aborts the
// connections and the connects and sends in flight, and keeps running the
// queue until no stream record and no worker thread is left. False when the
// limit passed first (a host lookup cannot be stopped); that is traced, and
// what is left ends with the process.
bool net_shutdown(uint32_t limit_ms);

// A completion procedure around a parameter block: asynchronous driver calls
// complete through the stream's own record.
struct call_record {
    void (*completion)(call_record *call);
    TCPiopb block;
};

enum {
    STREAM_PIECE_SIZE = 4096,
    STREAM_RECEIVE_AREA_SIZE = 4096,
};

// connect_state values.
enum {
    STREAM_IDLE = 0,
    STREAM_LOOKING_UP = 1,
    STREAM_ADDRESS_KNOWN = 2,
    STREAM_CONNECTING = 3,
    STREAM_CONNECTED = 4,
};

// One outgoing connection. A fixed block holding the record and the host
// name behind it. Worker threads write only close_state, eof_state,
// pending_error and notify_task.procedure, hence atomic.
struct stream {
    content_sink listener;  // head of the listener chain, or null
    int32_t references;     // 1 to 31
    stream *next;           // in the list of all streams
    uint16_t port;
    uint8_t connect_state;
    std::atomic<uint8_t> close_state;    // 0 open, 1 our close is owed, 2 sent or terminated
    std::atomic<uint8_t> eof_state;      // 0 nothing, 1 seen, 2 reported
    std::atomic<int16_t> pending_error;  // to report to the listeners, or 0
    mem_handle output;                   // queued by stream_write, or null
    uint32_t output_length;
    net_context *net;
    task_element io_task;      // lookup, connect, send piece or close completion
    task_element notify_task;  // reaction to a driver notification
    void *tcp_stream;          // the driver's stream pointer, or null
    hostInfo host_info;
    call_record call;  // every asynchronous driver call of this stream
    alignas(driver_stream) uint8_t receive_area[STREAM_RECEIVE_AREA_SIZE];
    wdsEntry wds[2];   // the piece being sent, then the end of the list
    mem_handle sending;  // locked while being sent, or null
    uint32_t sent;
    uint32_t remaining;
    net_timer end_timer;  // bounds the wait for the end once a listener has all it wants
    uint32_t end_wait_ms;
    char host[];  // zero-terminated, in the same block behind the record
};

static_assert(sizeof(stream::receive_area) >= sizeof(driver_stream), "receive area holds the driver's record");

// A new record with one reference, pushed on the list of streams; null when
// memory runs out.
stream *stream_create(net_context *context, const char *host, uint16_t port);
stream *stream_retain(stream *target);
// Drops a reference; the last one tears the connection down and frees the
// record.
void stream_release(stream *target);
// Appends to the output queued for sending: 0, or -1 when memory runs out.
// All output must be written before stream_start.
int16_t stream_write(stream *target, const uint8_t *bytes, uint32_t count);
// The listener has all it wants from the connection (its response is
// complete): if the connection has not ended within wait_ms, the stream
// aborts it and tells the listener of the end of data, as if the peer had
// closed. Nothing changes for a connection that ends in time.
void stream_end_within(stream *target, uint32_t wait_ms);
// Begins the lookup; connecting and sending follow as tasks. 0 or the
// resolver's refusal (then no listener is told).
int16_t stream_start(stream *target);

// Ends every stream's connection and stops the connects and sends in
// flight, so that the work holding the records completes soon.
void stream_abort_all(void);

// Every stream record, newest first. Main thread.
extern stream *stream_list;
