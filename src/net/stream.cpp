// Stream tasks: everything one connection does, in small steps on the main
// thread. Worker threads (the resolver's, the driver's call threads and the
// stream's watcher) only record their result and queue one of the stream's
// two task elements; stream_poll then runs it here.
//
// connect_state: 0 idle -> 1 looking up (stream_start) -> 2 address known
// (stream_resolver_task_done) -> 3 connecting (stream_begin_connect) -> 4
// connected (stream_connect_task_done); a failure on the way goes back to 0.
// close_state: 0 -> 1 when the peer closes (stream_notify) -> 2 once our close
// is issued (stream_continue_send); 0 -> 2 at once on termination.
// eof_state: 0 -> 1 on either event (stream_notify) -> 2 once the listener
// was told (stream_notify_task).
#include "net/net.h"

#include <winsock2.h>
#include <windows.h>

#include <new>
#include <stddef.h>

#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/trace.h"

stream *stream_list = nullptr;

static const char CAPTURE_FILE_PATH[] = "c:/pagewisp.txt";
static const uint8_t DRIVER_NAME[] = {4, '.', 'i', 'p', 'p'};

enum { STREAM_MAX_REFERENCES = 31 };

static void stream_notify(void *tcp_stream, uint16_t event_code, void *user_data, uint16_t reason, void *report);
static void stream_notify_task(task_element *element);
static void stream_fail_listeners(stream *target, int32_t error);
static void stream_continue_send(stream *target);

static stream *stream_of_io_task(task_element *element)
{
    return reinterpret_cast<stream *>(reinterpret_cast<char *>(element) - offsetof(stream, io_task));
}

static stream *stream_of_notify_task(task_element *element)
{
    return reinterpret_cast<stream *>(reinterpret_cast<char *>(element) - offsetof(stream, notify_task));
}

static stream *stream_of_call(call_record *call)
{
    return reinterpret_cast<stream *>(reinterpret_cast<char *>(call) - offsetof(stream, call));
}

// Worker threads: queue the element, then wake the message loop. Once the
// element is queued the main thread may run it and free the stream, so
// nothing of the stream is read after the append.
static void stream_wake_main_thread(stream *target, task_element *element)
{
    net_context *net = target->net;
    queue_append(element, &net->tasks);
    net_context_wake(net);
}

static void call_record_complete(TCPiopb *block)
{
    call_record *call = reinterpret_cast<call_record *>(reinterpret_cast<char *>(block) - offsetof(call_record, block));
    call->completion(call);
}

// Driver call thread.
static void stream_io_done(call_record *call)
{
    stream *target = stream_of_call(call);
    stream_wake_main_thread(target, &target->io_task);
}

// Resolver thread.
static void stream_lookup_done(hostInfo *, void *cookie)
{
    stream *target = static_cast<stream *>(cookie);
    stream_wake_main_thread(target, &target->io_task);
}

static void clear_call(call_record *call)
{
    bytes_fill(call, 0, sizeof *call);
}

static int16_t MacTCP_invoke(stream *target, call_record *call, bool asynchronous)
{
    TCPiopb *block = &call->block;
    int16_t result = invalidStreamPtr;
    if (target->tcp_stream || block->csCode == TCPCreate) {
        if (asynchronous) {
            if (call != &target->call)
                debug_break();
            call->completion = stream_io_done;
            block->ioCompletion = call_record_complete;
        }
        block->ioCRefNum = target->net->driver_reference;
        block->ioResult = inProgress;
        block->tcpStream = target->tcp_stream;
        result = driver_control(block, asynchronous);
    }
    if (result != 0)
        trace_printf("MacTCP_invoke(%d) returned error %d\n", block->csCode, result);
    return result;
}

static int16_t net_open_resolver(net_context *net)
{
    if (!net->resolver_opened) {
        net->resolver_result = resolver_open(nullptr);
        if (net->resolver_result == 0)
            net->resolver_opened = 1;
    }
    return net->resolver_result;
}

static int16_t net_open_driver(net_context *net)
{
    if (!net->driver_opened) {
        net->driver_result = driver_open(DRIVER_NAME, &net->driver_reference);
        if (net->driver_result == 0)
            net->driver_opened = 1;
    }
    return net->driver_result;
}

// --- Creating and releasing ----------------------------------------------------

stream *stream_create(net_context *context, const char *host, uint16_t port)
{
    uint32_t host_length = cstr_length(host);
    uint32_t size = uint32_t(offsetof(stream, host)) + host_length + 1;
    if (size < sizeof(stream))
        size = sizeof(stream);
    void *block = mem_new_ptr(size);
    if (!block)
        return nullptr;
    stream *created = new (block) stream();
    cstr_copy(created->host, host);
    created->references = 1;
    created->port = port;
    created->net = context;
    created->next = stream_list;
    stream_list = created;
    return created;
}

stream *stream_retain(stream *target)
{
    if (target->references < 1 || target->references >= STREAM_MAX_REFERENCES)
        debug_break();
    target->references++;
    return target;
}

static void stream_unlink(stream *target)
{
    for (stream **link = &stream_list; *link; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            return;
        }
    }
}

static void stream_take_task(stream *target, task_element *element)
{
    if (element->procedure.load()) {
        queue_remove(element, &target->net->tasks);
        element->procedure.store(nullptr);
    }
}

void stream_release(stream *target)
{
    if (target->references < 1 || target->references > STREAM_MAX_REFERENCES) {
        debug_break();
        // A count below 1 means the record is already gone; freeing it again
        // would corrupt the heap.
        if (target->references < 1)
            return;
    }
    if (--target->references > 0)
        return;
    trace_printf("stream_release(%p) destroying\n", static_cast<void *>(target));
    stream_unlink(target);
    net_timer_stop(&target->end_timer);
    if (target->tcp_stream) {
        call_record call;
        if (target->close_state.load() < 2) {
            clear_call(&call);
            call.block.csCode = TCPAbort;
            MacTCP_invoke(target, &call, false);
        }
        // The release joins the watcher, so no notification can arrive
        // after it.
        clear_call(&call);
        call.block.csCode = TCPRelease;
        if (MacTCP_invoke(target, &call, false) == 0)
            target->tcp_stream = nullptr;
    }
    if (target->output)
        mem_dispose_handle(target->output);
    if (target->sending) {
        mem_unlock(target->sending);
        mem_dispose_handle(target->sending);
    }
    stream_take_task(target, &target->io_task);
    stream_take_task(target, &target->notify_task);
    target->~stream();
    mem_dispose_ptr(target);
}

int16_t stream_write(stream *target, const uint8_t *bytes, uint32_t count)
{
    if (count == 0)
        return 0;
    if (target->output) {
        if (count > UINT32_MAX - target->output_length)
            return -1;
        uint32_t wanted = target->output_length + count;
        mem_set_handle_size(target->output, wanted);
        if (mem_handle_size(target->output) < wanted)
            return -1;
    } else {
        if (target->output_length != 0)
            debug_break();
        target->output = mem_new_handle(count);
        if (!target->output)
            return -1;
        if (!*target->output) {
            mem_dispose_handle(target->output);
            target->output = nullptr;
            return -1;
        }
        target->output_length = 0;
    }
    bytes_move(static_cast<uint8_t *>(*target->output) + target->output_length, bytes, count);
    target->output_length += count;
    return 0;
}

// --- The capture file --------------------------------------------------------

// The capture file, open while a notify task reads: each piece is appended
// with one write, straight to the file, instead of an open, a write and a
// close of its own. The file is shared for reading, writing and deleting,
// so other programs can read and delete it meanwhile, and it is closed at
// the end of every notify task and before every connection's delete.
static HANDLE capture_file = INVALID_HANDLE_VALUE;

static void capture_close(void)
{
    if (capture_file == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(capture_file);
    capture_file = INVALID_HANDLE_VALUE;
}

// Appends to the capture file; received data is delivered even when the
// file cannot be opened (the next piece tries again).
static void capture_append(const uint8_t *bytes, uint32_t count)
{
    if (capture_file == INVALID_HANDLE_VALUE) {
        capture_file = CreateFileA(CAPTURE_FILE_PATH, FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (capture_file == INVALID_HANDLE_VALUE)
            return;
    }
    DWORD written = 0;
    WriteFile(capture_file, bytes, count, &written, nullptr);
}

// --- Lookup and connect --------------------------------------------------------

static void stream_resolver_task_done(task_element *element);
static void stream_connect_task_done(task_element *element);

int16_t stream_start(stream *target)
{
    if (target->connect_state != STREAM_IDLE) {
        // Started twice: a second lookup would re-arm io_task while it may
        // still be queued.
        debug_break();
        return -1;
    }
    if (target->net->closing)
        return -1;
    target->connect_state = STREAM_LOOKING_UP;
    int16_t result = net_open_resolver(target->net);
    if (result != 0)
        return result;
    stream_retain(target);  // the pending work's reference
    bytes_fill(&target->host_info, 0, sizeof target->host_info);
    target->io_task.procedure.store(stream_resolver_task_done);
    result = resolver_lookup(target->host, &target->host_info, stream_lookup_done, target);
    if (result == cacheFault)
        return 0;
    if (result == 0) {
        stream_wake_main_thread(target, &target->io_task);
        return 0;
    }
    target->io_task.procedure.store(nullptr);
    stream_release(target);
    return result;
}

// Ends the lookup-and-connect chain with a failure: the listeners hear it and
// the chain's reference goes.
static void stream_connect_failed(stream *target, int32_t error)
{
    stream_fail_listeners(target, error);
    stream_release(target);
}

static void stream_begin_connect(stream *target)
{
    int16_t result = net_open_driver(target->net);
    if (target->connect_state != STREAM_ADDRESS_KNOWN)
        debug_break();
    trace_printf("stream_begin_connect(%s,%d)\n", target->host, int(target->port));
    // The program is ending: a connect started now could not be stopped by
    // the abort that has already run.
    if (result == 0 && target->net->closing)
        result = connectionTerminated;
    if (result != 0) {
        stream_connect_failed(target, result);
        return;
    }
    target->connect_state = STREAM_CONNECTING;
    if (!target->tcp_stream) {
        clear_call(&target->call);
        TCPiopb *block = &target->call.block;
        block->csCode = TCPCreate;
        block->csParam.create.rcvBuff = target->receive_area;
        block->csParam.create.rcvBuffLen = sizeof target->receive_area;
        block->csParam.create.notifyProc = stream_notify;
        block->csParam.create.userDataPtr = target;
        result = MacTCP_invoke(target, &target->call, false);
        if (result != 0) {
            trace_printf("TCPCreate returned error %d\n", result);
            target->connect_state = STREAM_IDLE;
            stream_connect_failed(target, result);
            return;
        }
        target->tcp_stream = block->tcpStream;
    }
    target->io_task.procedure.store(stream_connect_task_done);
    clear_call(&target->call);
    TCPiopb *block = &target->call.block;
    block->csCode = TCPActiveOpen;
    block->csParam.open.remoteHost = target->host_info.addr[0];
    block->csParam.open.remotePort = target->port;
    block->csParam.open.userDataPtr = target;
    result = MacTCP_invoke(target, &target->call, true);
    trace_printf("invoke TCPActiveOpen returned %d\n", result);
    if (result == 0)
        return;
    target->io_task.procedure.store(nullptr);
    target->connect_state = STREAM_IDLE;
    stream_connect_failed(target, result);
}

static void stream_resolver_task_done(task_element *element)
{
    stream *target = stream_of_io_task(element);
    if (target->connect_state != STREAM_LOOKING_UP)
        debug_break();
    target->io_task.procedure.store(nullptr);
    int32_t code = target->host_info.rtnCode;
    if (code != 0) {
        trace_printf("resolver task failed for \"%s\", err=%d\n", target->host, int(code));
        target->connect_state = STREAM_IDLE;
        stream_connect_failed(target, code);
        return;
    }
    target->connect_state = STREAM_ADDRESS_KNOWN;
    trace_printf("resolver task completed for \"%s\"\n", target->host);
    stream_begin_connect(target);  // the chain's reference passes on
}

static void stream_start_send(stream *target);

static void stream_connect_task_done(task_element *element)
{
    stream *target = stream_of_io_task(element);
    target->io_task.procedure.store(nullptr);
    int16_t result = target->call.block.ioResult;
    if (result != 0) {
        target->connect_state = STREAM_IDLE;
        trace_printf("connect task failed ioResult=%d\n", result);
        stream_fail_listeners(target, result);
    } else {
        // The capture file holds what arrived since the latest connection.
        capture_close();
        DeleteFileA(CAPTURE_FILE_PATH);
        target->connect_state = STREAM_CONNECTED;
        trace_printf("connect task complete\n");
        // Only the chain's reference left: nobody wants the connection.
        if (target->references > 1)
            stream_start_send(target);
    }
    stream_release(target);
}

// --- Sending -------------------------------------------------------------------

static void stream_send_task_done(task_element *element);
static void stream_close_task_done(task_element *element);

static void stream_start_send(stream *target)
{
    if (target->io_task.procedure.load())
        debug_break();
    if (target->connect_state != STREAM_CONNECTED || target->output_length == 0 || target->sending ||
        target->io_task.procedure.load())
        return;
    target->sending = target->output;
    target->sent = 0;
    target->remaining = target->output_length;
    target->output = nullptr;
    target->output_length = 0;
    // The driver's call thread reads the bytes in place: the block must not
    // move until the piece is sent.
    mem_lock(target->sending);
    stream_continue_send(target);
}

static void stream_continue_send(stream *target)
{
    if (target->io_task.procedure.load())
        debug_break();
    trace_printf("stream_continue_send(%ld,%ld)....\n", long(target->sent), long(target->remaining));
    if (target->remaining > 0) {
        clear_call(&target->call);
        uint32_t piece = target->remaining < uint32_t(STREAM_PIECE_SIZE) ? target->remaining : uint32_t(STREAM_PIECE_SIZE);
        target->wds[0].length = uint16_t(piece);
        target->wds[0].ptr = static_cast<uint8_t *>(*target->sending) + target->sent;
        target->wds[1].length = 0;
        target->wds[1].ptr = nullptr;
        stream_retain(target);  // the piece's reference
        target->io_task.procedure.store(stream_send_task_done);
        TCPiopb *block = &target->call.block;
        block->csCode = TCPSend;
        block->csParam.send.wdsPtr = target->wds;
        block->csParam.send.userDataPtr = target;
        if (MacTCP_invoke(target, &target->call, true) != 0) {
            target->io_task.procedure.store(nullptr);
            stream_release(target);
        }
        return;
    }
    if (target->sending) {
        mem_unlock(target->sending);
        mem_dispose_handle(target->sending);
        target->sending = nullptr;
    }
    target->sent = 0;
    if (target->close_state.load() == 1) {
        stream_retain(target);  // the close's reference
        trace_printf("sending the close back...\n");
        target->close_state.store(2);
        clear_call(&target->call);
        target->io_task.procedure.store(stream_close_task_done);
        TCPiopb *block = &target->call.block;
        block->csCode = TCPClose;
        block->csParam.close.userDataPtr = target;
        if (MacTCP_invoke(target, &target->call, true) != 0) {
            target->io_task.procedure.store(nullptr);
            stream_release(target);
        }
    }
}

static void stream_send_task_done(task_element *element)
{
    stream *target = stream_of_io_task(element);
    target->io_task.procedure.store(nullptr);
    int16_t result = target->call.block.ioResult;
    uint16_t piece = target->wds[0].length;
    trace_printf("send task complete, ioResult=%d, length=%d,%d\n", result, int(piece),
                 int(target->call.block.csParam.send.sendLength));
    // A failed piece ends the sending; the connection itself stays.
    if (result == 0) {
        target->sent += piece;
        target->remaining -= piece;
        stream_continue_send(target);
    }
    stream_release(target);
}

static void stream_close_task_done(task_element *element)
{
    stream *target = stream_of_io_task(element);
    target->io_task.procedure.store(nullptr);
    trace_printf("close task complete, ioResult=%d\n", target->call.block.ioResult);
    stream_release(target);
}

// --- Receiving -----------------------------------------------------------------

// Any thread: queues the notify task unless it is queued or running
// already.
static void stream_queue_notify_task(stream *target)
{
    task_procedure idle = nullptr;
    if (target->notify_task.procedure.compare_exchange_strong(idle, stream_notify_task))
        stream_wake_main_thread(target, &target->notify_task);
}

// Watcher thread. Records what the event means and queues one notify task;
// further events wait for that task. Each state field moves only from 0 to
// its final value here.
static void stream_notify(void *, uint16_t event_code, void *user_data, uint16_t, void *)
{
    stream *target = static_cast<stream *>(user_data);
    uint8_t open = 0;
    uint8_t nothing = 0;
    int16_t no_error = 0;
    if (event_code == TCPClosing) {
        target->close_state.compare_exchange_strong(open, 1);
        target->eof_state.compare_exchange_strong(nothing, 1);
    } else if (event_code == TCPTerminate) {
        // The error before the end: a task that sees this end sees it.
        target->close_state.compare_exchange_strong(open, 2);
        target->pending_error.compare_exchange_strong(no_error, int16_t(connectionTerminated));
        target->eof_state.compare_exchange_strong(nothing, 1);
    }
    stream_queue_notify_task(target);
}

// Offers one received piece to the head listener until all of it was taken.
// A listener that takes none of what is offered would be offered the same
// bytes forever: the rest of the piece is dropped instead.
static void stream_offer(stream *target, const uint8_t *bytes, uint32_t count)
{
    uint32_t offered = 0;
    while (offered < count && target->listener) {
        uint32_t accepted = content_sink_write(target->listener, bytes + offered, count - offered);
        if (accepted == 0)
            break;
        offered += accepted < count - offered ? accepted : count - offered;
    }
}

// Reads what is waiting and hands it on: at least one piece, more while
// the poll has time. False when a read failed.
static bool stream_read_waiting(stream *target, uint32_t count)
{
    uint8_t buffer[STREAM_PIECE_SIZE];
    do {
        call_record call;
        clear_call(&call);
        call.block.csCode = TCPRcv;
        call.block.csParam.receive.rcvBuff = buffer;
        call.block.csParam.receive.rcvBuffLen = uint16_t(count < sizeof buffer ? count : sizeof buffer);
        if (MacTCP_invoke(target, &call, false) != 0)
            return false;
        uint32_t received = call.block.csParam.receive.rcvBuffLen;
        // Nothing received although bytes were announced: the end came
        // first. Counting on would never finish.
        if (received == 0 || received > count)
            return false;
        capture_append(buffer, received);
        stream_offer(target, buffer, received);
        count -= received;
    } while (count > 0 && net_poll_time_left());
    return true;
}

static void stream_notify_task(task_element *element)
{
    stream *target = stream_of_notify_task(element);
    // Cleared before reading, so data arriving from here on queues a new
    // task.
    target->notify_task.procedure.store(nullptr);
    stream_retain(target);
    if (target->close_state.load() != 0 && !target->io_task.procedure.load()) {
        trace_printf("stream_notify_task::rx_close!\n");
        stream_continue_send(target);
    }
    // A peer that sends faster than we read would keep this task going:
    // when the poll's time is up the task queues itself again behind the
    // rest, and the end and errors wait until everything was read.
    // The pieces go to the listeners one after another, with no message
    // loop in between: their console output (a line per page of stored
    // text) goes out in one write once the reading stops.
    trace_hold_begin();
    bool more = false;
    while (target->tcp_stream) {
        call_record call;
        clear_call(&call);
        call.block.csCode = TCPStatus;
        if (MacTCP_invoke(target, &call, false) != 0)
            break;
        uint32_t waiting = call.block.csParam.status.amtUnreadData;
        if (waiting == 0 || !stream_read_waiting(target, waiting))
            break;
        if (!net_poll_time_left()) {
            more = true;
            break;
        }
    }
    trace_hold_end();
    capture_close();
    if (more) {
        stream_queue_notify_task(target);
        stream_release(target);
        return;
    }
    uint8_t seen = 1;
    bool data_ended = target->eof_state.compare_exchange_strong(seen, 2);
    int16_t error = target->pending_error.exchange(0);
    if (data_ended) {
        net_timer_stop(&target->end_timer);
        trace_printf("have received EOF\n");
        // Data that a termination ended did not end cleanly: the listeners
        // hear the failure instead (they know whether anything was lost).
        if (target->listener && error == 0)
            content_sink_end(target->listener);
    }
    if (error != 0)
        stream_fail_listeners(target, error);
    stream_release(target);
}

// The connection outlived the wait that stream_end_within allowed: it is
// aborted, and the listeners learn of the end as from a peer's close.
static void stream_end_timer_expired(net_timer *timer)
{
    stream *target = reinterpret_cast<stream *>(reinterpret_cast<char *>(timer) - offsetof(stream, end_timer));
    // An end that the peer's close has brought (its notify task may be
    // queued before this one) is reported by the notify task as usual.
    uint8_t open = 0;
    if (!target->eof_state.compare_exchange_strong(open, 2))
        return;
    stream_retain(target);
    trace_printf("connection still open %u ms after the response, closing it\n", unsigned(target->end_wait_ms));
    if (target->tcp_stream && target->close_state.load() < 2) {
        call_record call;
        clear_call(&call);
        call.block.csCode = TCPAbort;
        MacTCP_invoke(target, &call, false);
        target->close_state.store(2);
    }
    if (target->listener)
        content_sink_end(target->listener);
    stream_release(target);
}

void stream_end_within(stream *target, uint32_t wait_ms)
{
    if (target->eof_state.load() == 2 || !target->tcp_stream)
        return;
    target->end_wait_ms = wait_ms;
    net_timer_start(&target->end_timer, wait_ms, stream_end_timer_expired);
}

// Each fail is expected to detach its listener so that the next one becomes
// the head. A listener that stays attached is told once, not forever; the
// chain cannot be longer than the references its listeners hold.
static void stream_fail_listeners(stream *target, int32_t error)
{
    if (error == 0)
        debug_break();
    stream_retain(target);
    for (int told = 0; target->listener && told < STREAM_MAX_REFERENCES; told++) {
        content_sink head = target->listener;
        content_sink_fail(head, error);
        if (target->listener == head)
            break;
    }
    stream_release(target);
}

void stream_abort_all(void)
{
    for (stream *target = stream_list; target; target = target->next) {
        if (!target->tcp_stream)
            continue;
        call_record call;
        clear_call(&call);
        call.block.csCode = TCPAbort;
        MacTCP_invoke(target, &call, false);
    }
}
