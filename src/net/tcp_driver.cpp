// The driver registry and the TCP driver over blocking Winsock sockets.
// Synchronous commands run on the caller's thread; an asynchronous call gets
// a short-lived thread of its own. Each stream has a watcher thread that
// waits in select on its socket and on a wake-up socket pair, and turns what
// it sees into one notification, then pauses until the client reads.
#include <winsock2.h>
#include <windows.h>

#include "net/net_thread.h"
#include "net/tcp_driver.h"
#include "platform/cstr.h"
#include "platform/debug.h"

struct driver_object;
typedef int16_t (*driver_command_proc)(driver_object *driver, TCPiopb *block);

// Every driver starts with its command routine.
struct driver_object {
    driver_command_proc command;
};

struct tcp_driver_object {
    driver_object base;
    driver_stream *streams;  // newest first; guarded by net_lock
};

enum { DRIVER_TABLE_SLOTS = 256 };

struct driver_registry {
    driver_object *slots[DRIVER_TABLE_SLOTS];
    uint32_t count;
};

static int16_t tcp_driver_dispatch(driver_object *driver, TCPiopb *block);

static driver_registry driver_table;
static tcp_driver_object tcp_driver = {{tcp_driver_dispatch}, nullptr};

// --- Registry ----------------------------------------------------------------

// Accepts only ".IPP" in any case and registers the TCP driver once.
static void driver_open_step(TCPiopb *block)
{
    const uint8_t *name = block->ioNamePtr;
    if (!name || name[0] != 4 || ascii_compare_nocase(name + 1, ".IPP", 4) != 0) {
        block->ioResult = -1;
        return;
    }
    net_lock_enter();
    int32_t slot = int32_t(driver_table.count) - 1;
    while (slot >= 0 && driver_table.slots[slot] != &tcp_driver.base)
        slot--;
    if (slot < 0 && driver_table.count < DRIVER_TABLE_SLOTS) {
        slot = int32_t(driver_table.count);
        driver_table.slots[driver_table.count++] = &tcp_driver.base;
    }
    net_lock_leave();
    if (slot < 0) {
        block->ioResult = -1;
        return;
    }
    block->ioCRefNum = int16_t(slot);
    block->ioResult = 0;
}

int16_t driver_open(const uint8_t *name, int16_t *reference_number)
{
    TCPiopb block = {};
    block.ioNamePtr = name;
    driver_open_step(&block);
    if (block.ioResult != 0)
        return -1;
    *reference_number = block.ioCRefNum;
    return 0;
}

static DWORD WINAPI driver_call_thread(void *argument)
{
    TCPiopb *block = static_cast<TCPiopb *>(argument);
    tcp_completion_proc completion = block->ioCompletion;
    if (!completion)
        debug_break();
    driver_control(block, false);
    if (completion)
        completion(block);
    net_thread_finished();
    return 0;
}

int16_t driver_control(TCPiopb *block, bool asynchronous)
{
    if (asynchronous) {
        block->ioResult = inProgress;
        HANDLE thread = net_thread_start(driver_call_thread, block, nullptr);
        if (!thread) {
            debug_break();
            return -1;
        }
        CloseHandle(thread);
        return 0;
    }
    driver_object *driver = nullptr;
    net_lock_enter();
    if (block->ioCRefNum >= 0 && uint32_t(block->ioCRefNum) < driver_table.count)
        driver = driver_table.slots[block->ioCRefNum];
    net_lock_leave();
    if (!driver) {
        // Stored as well, so an asynchronous caller does not see "in
        // progress" in its completion.
        block->ioResult = -1;
        return -1;
    }
    return driver->command(driver, block);
}

uint32_t driver_stream_count(void)
{
    uint32_t count = 0;
    net_lock_enter();
    for (driver_stream *record = tcp_driver.streams; record; record = record->next)
        count++;
    net_lock_leave();
    return count;
}

// --- Stream records ----------------------------------------------------------

static SOCKET as_socket(uintptr_t value)
{
    return static_cast<SOCKET>(value);
}

static LONG volatile *reference_count(driver_stream *record)
{
    return reinterpret_cast<LONG volatile *>(&record->references);
}

static driver_stream *driver_stream_ref(void *stream_pointer)
{
    driver_stream *found = nullptr;
    net_lock_enter();
    for (driver_stream *record = tcp_driver.streams; record; record = record->next) {
        if (record->self == stream_pointer) {
            InterlockedIncrement(reference_count(record));
            found = record;
            break;
        }
    }
    net_lock_leave();
    if (!found)
        debug_break();
    return found;
}

// The drop and the wake-up happen under net_lock, and the release reads the
// count under it too: once the release sees itself alone it closes the
// event and hands the memory back, so no dropper may still be about to
// touch either. Only a release waits on the event, so it is signalled only
// while one does.
static void driver_stream_unref(driver_stream *record)
{
    net_lock_enter();
    InterlockedDecrement(reference_count(record));
    if (record->release_waiting)
        SetEvent(static_cast<HANDLE>(record->idle_event));
    net_lock_leave();
}

// Under net_lock. Lets a paused watcher look at its socket again, and tells
// a looking one that the client read meanwhile. The event is signalled only
// for a watcher that waits for it (one paused while it was looking has not
// started to wait and sees the change itself). Once a release has begun
// there is no watcher to resume, and the event is the release's to close.
static void resume_watcher_locked(driver_stream *record)
{
    if (record->socket == DRIVER_NO_SOCKET)
        return;
    record->resumes++;
    record->paused = 0;
    if (record->watcher_waiting)
        SetEvent(static_cast<HANDLE>(record->resume_event));
}

// Under net_lock: the count of a status answer, which the client's next
// receives take. A count that goes back to nothing while a watcher rests for
// the bytes of the previous one resumes it.
static void note_told_unread(driver_stream *record, uint32_t count)
{
    bool was_told = record->told_unread > 0 || record->told_taken;
    record->told_unread = count;
    record->told_taken = 0;
    if (count == 0 && was_told)
        resume_watcher_locked(record);
}

static SOCKET stream_socket(driver_stream *record)
{
    net_lock_enter();
    SOCKET socket_value = as_socket(record->socket);
    net_lock_leave();
    return socket_value;
}

// A release or an abort has taken the stream out of service: a command
// waiting on the socket gives up.
static bool stream_stopped(driver_stream *record)
{
    net_lock_enter();
    bool stopped = record->socket == DRIVER_NO_SOCKET || record->aborted;
    net_lock_leave();
    return stopped;
}

// Winsock 1.1 has no socket pair: a loopback listener on a free port, a
// socket connected to it and the accepted end. The accepted peer must be
// our own connecting socket, not some other local program that raced to the
// port. Output 0 is the connecting socket, output 1 the accepted one.
static int socket_pair(uintptr_t out[2])
{
    out[0] = DRIVER_NO_SOCKET;
    out[1] = DRIVER_NO_SOCKET;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    SOCKET connecting = socket(AF_INET, SOCK_STREAM, 0);
    SOCKET accepted = INVALID_SOCKET;
    int result = -1;
    if (listener != INVALID_SOCKET && connecting != INVALID_SOCKET) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        int length = sizeof address;
        sockaddr_in local = {};
        int local_length = sizeof local;
        sockaddr_in peer = {};
        int peer_length = sizeof peer;
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
            connect(connecting, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            (accepted = accept(listener, reinterpret_cast<sockaddr *>(&peer), &peer_length)) != INVALID_SOCKET &&
            getsockname(connecting, reinterpret_cast<sockaddr *>(&local), &local_length) == 0) {
            if (peer.sin_addr.s_addr == local.sin_addr.s_addr && peer.sin_port == local.sin_port) {
                out[0] = connecting;
                out[1] = accepted;
                result = 0;
            } else {
                WSASetLastError(WSAECONNREFUSED);
            }
        }
    }
    int error = WSAGetLastError();
    if (listener != INVALID_SOCKET)
        closesocket(listener);
    if (result != 0) {
        if (connecting != INVALID_SOCKET)
            closesocket(connecting);
        if (accepted != INVALID_SOCKET)
            closesocket(accepted);
        WSASetLastError(error);
    }
    return result;
}

// --- The watcher -------------------------------------------------------------

static int query_pending_error(uintptr_t socket_value)
{
    int error = 0;
    int length = sizeof error;
    if (getsockopt(as_socket(socket_value), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0)
        error = WSAGetLastError();
    return error;
}

// Read by watcher threads while a test may replace them.
static std::atomic<int (*)(uintptr_t)> pending_error_step{query_pending_error};
static std::atomic<int (*)(uintptr_t *)> socket_pair_step{socket_pair};

void driver_set_seams(const driver_seams *seams)
{
    pending_error_step.store(seams && seams->pending_error ? seams->pending_error : query_pending_error);
    socket_pair_step.store(seams && seams->socket_pair ? seams->socket_pair : socket_pair);
}

static bool bytes_waiting(SOCKET socket_value)
{
    u_long waiting = 0;
    return ioctlsocket(socket_value, FIONREAD, &waiting) == 0 && waiting > 0;
}

// Whether the socket is readable right now, without waiting.
static bool readable_now(SOCKET socket_value)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_value, &readable);
    timeval no_wait = {0, 0};
    return select(0, &readable, nullptr, nullptr, &no_wait) > 0 && FD_ISSET(socket_value, &readable);
}

// What a readable socket means: a pending error ends the connection; bytes
// waiting are data; readable with nothing waiting is the peer's close. A
// select can report a socket readable for bytes that a read has taken since
// (Wine does so for data trickling in): a close is taken only when the
// socket is still readable with nothing waiting; otherwise 0, look again.
static uint16_t classify_readable(SOCKET socket_value)
{
    if (pending_error_step.load()(uintptr_t(socket_value)) != 0)
        return TCPTerminate;
    if (bytes_waiting(socket_value))
        return TCPDataArrival;
    if (!readable_now(socket_value))
        return 0;
    return bytes_waiting(socket_value) ? TCPDataArrival : TCPClosing;
}

// States: paused (waiting for resume_event), watching (in select), notifying
// (in notifyProc). TCPCreate starts it paused; TCPActiveOpen and TCPRcv
// resume it; each notification pauses it, so a stream whose data is not read
// is notified once; a resume that came while it was looking turns that look
// into another one instead of a notification. A TCPRcv that takes bytes of
// the latest TCPStatus answer does not resume it (and pauses it if it was
// looking), and the next TCPStatus that answers nothing, or fails, resumes
// it: while the client reads, a look would only find the bytes it reads.
// TCPRelease sets the socket to "none" and wakes it from either wait, and it
// ends.
static DWORD WINAPI stream_watch_thread(void *argument)
{
    driver_stream *record = static_cast<driver_stream *>(argument);
    SOCKET wake_read = as_socket(record->wake_read);
    net_lock_enter();
    while (record->socket != DRIVER_NO_SOCKET) {
        if (record->paused) {
            record->watcher_waiting = 1;
            net_lock_leave();
            WaitForSingleObject(static_cast<HANDLE>(record->resume_event), INFINITE);
            net_lock_enter();
            record->watcher_waiting = 0;
            continue;
        }
        SOCKET noted = as_socket(record->socket);
        uint32_t noted_resumes = record->resumes;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(noted, &readable);
        FD_SET(wake_read, &readable);
        net_lock_leave();

        int ready = select(0, &readable, nullptr, nullptr, nullptr);
        if (ready <= 0) {
            net_lock_enter();
            continue;
        }
        if (FD_ISSET(wake_read, &readable)) {
            char byte;
            recv(wake_read, &byte, 1, 0);
        }
        // A client reading the bytes it was told of has paused the watcher:
        // what select saw is theirs.
        net_lock_enter();
        if (record->socket != noted || record->paused || !FD_ISSET(noted, &readable))
            continue;
        net_lock_leave();
        uint16_t event = classify_readable(noted);
        net_lock_enter();
        if (event == 0 || record->paused)
            continue;
        // The client read in the meantime: what select saw, and what the
        // classification found, may be gone (all bytes read would look
        // like the peer's close), and a pause now would wait for a read
        // that may never come. Look again instead.
        if (record->resumes != noted_resumes)
            continue;
        record->paused = 1;
        net_lock_leave();
        record->notifyProc(record->self, event, record->userDataPtr, 0, nullptr);
        net_lock_enter();
    }
    net_lock_leave();
    driver_stream_unref(record);
    net_thread_finished();
    return 0;
}

// --- Commands ----------------------------------------------------------------

static void close_handle(void *handle)
{
    if (handle)
        CloseHandle(static_cast<HANDLE>(handle));
}

static int16_t tcp_create(tcp_driver_object *driver, TCPiopb *block)
{
    TCPCreatePB *create = &block->csParam.create;
    uint8_t *buffer = create->rcvBuff;
    if (!buffer || create->rcvBuffLen < DRIVER_STREAM_MIN_BUFFER ||
        reinterpret_cast<uintptr_t>(buffer) % alignof(driver_stream) != 0)
        return -1;
    driver_stream *record = reinterpret_cast<driver_stream *>(buffer);
    *record = {};
    record->socket = DRIVER_NO_SOCKET;
    record->wake_read = DRIVER_NO_SOCKET;
    record->wake_write = DRIVER_NO_SOCKET;

    SOCKET socket_value = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_value == INVALID_SOCKET)
        return int16_t(WSAGetLastError());
    record->socket = socket_value;
    record->userDataPtr = create->userDataPtr;
    record->notifyProc = create->notifyProc;
    record->rcvBuff = create->rcvBuff;
    record->rcvBuffLen = create->rcvBuffLen;
    record->self = record;
    record->paused = 1;
    record->references = 1;
    record->resume_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    record->idle_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    // Commands wait for the socket in slices instead of blocking in it, so
    // that a release or an abort can stop them.
    u_long non_blocking = 1;
    ioctlsocket(socket_value, FIONBIO, &non_blocking);

    // The wake-up pair's loopback connect and the thread's start happen
    // outside the lock, which every other network thread needs meanwhile.
    // The watcher starts paused and touches only this record, which is not
    // linked yet.
    int16_t result = -1;
    if (record->resume_event && record->idle_event) {
        uintptr_t pair[2];
        if (socket_pair_step.load()(pair) != 0) {
            debug_break();
            int error = WSAGetLastError();
            result = error ? int16_t(error) : int16_t(-1);
        } else {
            record->wake_read = pair[0];
            record->wake_write = pair[1];
            DWORD thread_id = 0;
            HANDLE thread = net_thread_start(stream_watch_thread, record, &thread_id);
            if (thread) {
                record->thread = thread;
                record->thread_id = thread_id;
                net_lock_enter();
                record->next = driver->streams;
                driver->streams = record;
                net_lock_leave();
                result = 0;
            }
        }
    }
    if (result != 0) {
        // Nothing was linked and no watcher runs: undo everything, so the
        // caller may reuse or free the buffer at once.
        closesocket(socket_value);
        if (record->wake_read != DRIVER_NO_SOCKET)
            closesocket(as_socket(record->wake_read));
        if (record->wake_write != DRIVER_NO_SOCKET)
            closesocket(as_socket(record->wake_write));
        close_handle(record->resume_event);
        close_handle(record->idle_event);
        *record = {};
        return result;
    }
    block->tcpStream = record->self;
    return 0;
}

enum { CALL_WAIT_SLICE_MS = 50 };

// Waits until the socket is writable (connected, or room to send again) or
// reports a failure. Closing or shutting down a socket does not end another
// thread's wait on it everywhere (under Wine it does not), so the wait goes
// in slices and gives up with connectionTerminated once the stream was
// released or aborted. 0 when writable, otherwise the result to end the
// command with.
static int16_t wait_writable(driver_stream *record, SOCKET socket_value)
{
    for (;;) {
        if (stream_stopped(record))
            return connectionTerminated;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket_value, &writable);
        FD_SET(socket_value, &failed);
        timeval slice = {0, CALL_WAIT_SLICE_MS * 1000};
        int ready = select(0, nullptr, &writable, &failed, &slice);
        if (ready < 0)
            return int16_t(WSAGetLastError());
        if (ready == 0)
            continue;
        // A failed connect shows in the failure set, or as a writable
        // socket with an error pending.
        int error = query_pending_error(uintptr_t(socket_value));
        if (error == 0 && FD_ISSET(socket_value, &failed))
            error = WSAECONNREFUSED;
        return int16_t(error);
    }
}

static bool would_block(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

static int16_t tcp_active_open(driver_stream *record, TCPiopb *block)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = block->csParam.open.remoteHost;
    address.sin_port = htons(block->csParam.open.remotePort);
    if (stream_stopped(record))
        return connectionTerminated;
    SOCKET socket_value = stream_socket(record);
    if (connect(socket_value, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        int error = WSAGetLastError();
        if (!would_block(error))
            return int16_t(error);
        int16_t result = wait_writable(record, socket_value);
        if (result != 0)
            return result;
    }
    net_lock_enter();
    resume_watcher_locked(record);
    net_lock_leave();
    return 0;
}

// Sends every piece, waiting for room between sends. The socket value stays
// this stream's while the command holds its reference: the release closes
// the socket only after every command has let go.
static int16_t tcp_send(driver_stream *record, TCPiopb *block)
{
    TCPSendPB *send_parameters = &block->csParam.send;
    SOCKET socket_value = stream_socket(record);
    int16_t result = send_parameters->wdsPtr ? 0 : -1;
    uint32_t total = 0;
    for (wdsEntry *entry = send_parameters->wdsPtr; result == 0 && entry->length; entry++) {
        uint32_t done = 0;
        while (result == 0 && done < entry->length) {
            if (stream_stopped(record)) {
                result = connectionTerminated;
                break;
            }
            int count = send(socket_value, reinterpret_cast<const char *>(entry->ptr + done),
                             int(entry->length - done), 0);
            if (count > 0) {
                done += uint32_t(count);
                total += uint32_t(count);
            } else if (count == 0) {
                result = -1;
            } else {
                int error = WSAGetLastError();
                result = would_block(error) ? wait_writable(record, socket_value) : int16_t(error);
            }
        }
    }
    send_parameters->sendLength = uint16_t(total);
    return result;
}

static int16_t receive_result(int count)
{
    return count >= 0 ? int16_t(0) : int16_t(WSAGetLastError());
}

// A receive of bytes a status answer reported: they are there, so the
// receive goes first. Only when it brings nothing is the socket asked how
// many bytes wait, and the result is what asking first would have given:
// -1 for nothing waiting, otherwise the receive's own.
static int16_t receive_told(SOCKET socket_value, TCPReceivePB *receive, uint16_t *received)
{
    int count = recv(socket_value, reinterpret_cast<char *>(receive->rcvBuff), receive->rcvBuffLen, 0);
    if (count > 0) {
        *received = uint16_t(count);
        return 0;
    }
    int16_t result = receive_result(count);
    u_long waiting = 0;
    if (ioctlsocket(socket_value, FIONREAD, &waiting) != 0 || waiting == 0)
        return -1;
    return result;
}

// Never waits: -1 with nothing received when no byte is waiting.
static int16_t receive_waiting(SOCKET socket_value, TCPReceivePB *receive, uint16_t *received)
{
    u_long waiting = 0;
    if (ioctlsocket(socket_value, FIONREAD, &waiting) != 0 || waiting == 0)
        return -1;
    int count = recv(socket_value, reinterpret_cast<char *>(receive->rcvBuff), receive->rcvBuffLen, 0);
    if (count > 0)
        *received = uint16_t(count);
    return receive_result(count);
}

// Resumes the watcher, except when the receive took bytes of the latest
// status answer: the client is reading them, so the watcher rests (it is
// paused if it was looking). It rests on after the last of them, until the
// client's next status answers nothing: while a peer sends faster than a
// piece is handled, that status finds more, and a look at the socket in
// between could only find those bytes. This saves a look (six requests to
// the Wine server) per piece and per momentarily empty socket.
static int16_t tcp_receive(driver_stream *record, TCPiopb *block)
{
    TCPReceivePB *receive = &block->csParam.receive;
    net_lock_enter();
    SOCKET socket_value = as_socket(record->socket);
    bool told = record->told_unread > 0;
    net_lock_leave();
    int16_t result = -1;
    uint16_t received = 0;
    if (receive->rcvBuff)
        result = told ? receive_told(socket_value, receive, &received) : receive_waiting(socket_value, receive, &received);
    receive->rcvBuffLen = received;
    net_lock_enter();
    if (result == 0 && received > 0 && received <= record->told_unread) {
        record->told_unread -= received;
        record->told_taken = record->told_unread == 0;
        if (record->socket != DRIVER_NO_SOCKET)
            record->paused = 1;
    } else {
        record->told_unread = 0;
        record->told_taken = 0;
        resume_watcher_locked(record);
    }
    net_lock_leave();
    return result;
}

static int16_t tcp_shutdown(driver_stream *record, int how)
{
    SOCKET socket_value = stream_socket(record);
    if (socket_value == INVALID_SOCKET)
        return -1;
    return shutdown(socket_value, how) == 0 ? int16_t(0) : int16_t(WSAGetLastError());
}

// Ends the connection in both directions and stops a connect or send still
// waiting on another thread: shutting a socket down does not wake such a
// wait everywhere, nor can a connect in progress be shut down.
static int16_t tcp_abort(driver_stream *record)
{
    net_lock_enter();
    record->aborted = 1;
    net_lock_leave();
    return tcp_shutdown(record, SD_BOTH);
}

static int16_t tcp_status(driver_stream *record, TCPiopb *block)
{
    u_long waiting = 0;
    if (ioctlsocket(stream_socket(record), FIONREAD, &waiting) != 0) {
        // Counts as an answer of nothing: a watcher resting for the
        // client's reads looks at the socket again, and sees its end.
        net_lock_enter();
        note_told_unread(record, 0);
        net_lock_leave();
        return -1;
    }
    uint16_t reported = uint16_t(waiting > 65535 ? 65535 : waiting);
    block->csParam.status.amtUnreadData = reported;
    net_lock_enter();
    note_told_unread(record, reported);
    net_lock_leave();
    return 0;
}

// Takes the record out of service under the lock first, so that only one
// release goes on, the watcher sees the end and waiting commands give up;
// then waits for the watcher and for every other command still holding the
// record. Only then are the socket and the events closed: a command still
// running could otherwise use a socket or handle value that the system has
// handed to something new by then. The teardown runs even when closing the
// socket fails: the caller frees the buffer after the release, so nothing
// may stay linked or running.
static int16_t tcp_release(tcp_driver_object *driver, driver_stream *record, TCPiopb *block)
{
    net_lock_enter();
    SOCKET socket_value = as_socket(record->socket);
    if (socket_value != INVALID_SOCKET) {
        record->socket = DRIVER_NO_SOCKET;
        record->paused = 1;
        SetEvent(static_cast<HANDLE>(record->resume_event));
        char zero = 0;
        send(as_socket(record->wake_write), &zero, 1, 0);
        for (driver_stream **link = &driver->streams; *link; link = &(*link)->next) {
            if (*link == record) {
                *link = record->next;
                break;
            }
        }
        record->next = nullptr;
    }
    net_lock_leave();
    if (socket_value == INVALID_SOCKET) {
        driver_stream_unref(record);
        return -1;
    }

    WaitForSingleObject(static_cast<HANDLE>(record->thread), INFINITE);
    close_handle(record->thread);
    for (;;) {
        net_lock_enter();
        bool alone = record->references <= 1;
        record->release_waiting = alone ? 0 : 1;
        net_lock_leave();
        if (alone)
            break;
        WaitForSingleObject(static_cast<HANDLE>(record->idle_event), INFINITE);
    }
    int16_t result = closesocket(socket_value) == 0 ? int16_t(0) : int16_t(WSAGetLastError());
    close_handle(record->resume_event);
    closesocket(as_socket(record->wake_read));
    closesocket(as_socket(record->wake_write));
    close_handle(record->idle_event);
    record->thread = nullptr;
    record->resume_event = nullptr;
    record->idle_event = nullptr;
    block->csParam.create.rcvBuff = record->rcvBuff;
    block->csParam.create.rcvBuffLen = record->rcvBuffLen;
    return result;
}

static int16_t tcp_driver_dispatch(driver_object *driver, TCPiopb *block)
{
    tcp_driver_object *tcp = reinterpret_cast<tcp_driver_object *>(driver);
    int16_t result = -1;
    int16_t code = block->csCode;
    if (code == TCPCreate) {
        result = tcp_create(tcp, block);
    } else if (code == TCPActiveOpen || code == TCPSend || code == TCPRcv || code == TCPClose ||
               code == TCPAbort || code == TCPStatus || code == TCPRelease) {
        if (driver_stream *record = driver_stream_ref(block->tcpStream)) {
            switch (code) {
            case TCPActiveOpen:
                result = tcp_active_open(record, block);
                break;
            case TCPSend:
                result = tcp_send(record, block);
                break;
            case TCPRcv:
                result = tcp_receive(record, block);
                break;
            case TCPClose:
                result = tcp_shutdown(record, SD_SEND);
                break;
            case TCPAbort:
                result = tcp_abort(record);
                break;
            case TCPStatus:
                result = tcp_status(record, block);
                break;
            case TCPRelease:
                // Keeps its reference on success: the record goes back to
                // the caller.
                result = tcp_release(tcp, record, block);
                break;
            }
            if (code != TCPRelease)
                driver_stream_unref(record);
        }
    } else {
        // Passive open, receive without copy, extended status and every
        // unknown code.
        debug_break();
    }
    block->ioResult = result;
    return result;
}
