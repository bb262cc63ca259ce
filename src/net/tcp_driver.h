// The asynchronous TCP driver: a MacTCP-style parameter-block interface
// carried out over blocking Winsock sockets and worker threads, plus the one
// network lock and the task queue through which every worker thread hands
// its results to the main thread. Parsing, drawing and memory blocks stay on
// the main thread; the driver's threads only touch the records below.
#pragma once

#include <atomic>
#include <stddef.h>
#include <stdint.h>

#include "platform/record_size.h"

// --- The network lock and the task queue -----------------------------------

// The process-wide lock that guards the driver registry, the driver's stream
// list, the socket and paused fields of every driver stream, and every task
// queue. Initialised by the program before any network call and deleted after
// the message loop has ended.
void net_lock_init(void);
void net_lock_delete(void);
void net_lock_enter(void);
void net_lock_leave(void);

struct task_element;
typedef void (*task_procedure)(task_element *element);

// A queue link followed by the routine that the main thread runs with the
// element's address. The queue primitives touch only `next` (under net_lock);
// `procedure` belongs to the element's owner and doubles as its pending
// marker, read and cleared on different threads, hence atomic.
struct task_element {
    task_element *next;
    std::atomic<task_procedure> procedure;
};

struct task_queue {
    task_element *head;
    task_element *tail;
};

// Any thread. The element must not be linked into a queue.
void queue_append(task_element *element, task_queue *queue);
// Any thread: 0 when the element was unlinked, -1 when it was not queued.
int16_t queue_remove(task_element *element, task_queue *queue);
// Any thread: the element at the head, or null when the queue is empty.
task_element *queue_first(task_queue *queue);

// --- The parameter block ----------------------------------------------------

enum {
    inProgress = 1,
    invalidStreamPtr = -23010,
    connectionTerminated = -23012,
};

// Command codes (csCode).
enum {
    TCPCreate = 30,
    TCPPassiveOpen = 31,
    TCPActiveOpen = 32,
    TCPSend = 34,
    TCPNoCopyRcv = 35,
    TCPRcvBfrReturn = 36,
    TCPRcv = 37,
    TCPClose = 38,
    TCPAbort = 39,
    TCPStatus = 40,
    TCPExtendedStat = 41,
    TCPRelease = 42,
};

// Notification event codes.
enum {
    TCPClosing = 1,
    TCPTerminate = 3,
    TCPDataArrival = 4,
};

struct TCPiopb;
typedef void (*tcp_completion_proc)(TCPiopb *block);
// Stream pointer, event code, the userDataPtr given at create, termination
// reason (always 0) and ICMP report (always null). Runs on the stream's
// watcher thread.
typedef void (*tcp_notify_proc)(void *tcpStream, uint16_t eventCode, void *userDataPtr, uint16_t terminReason,
                                void *icmpMsg);

// One piece of data to send; a list ends at the first entry of length 0.
struct wdsEntry {
    uint16_t length;
    uint8_t *ptr;
};

struct TCPCreatePB {
    uint8_t *rcvBuff;
    uint32_t rcvBuffLen;
    tcp_notify_proc notifyProc;
    void *userDataPtr;
};

struct TCPOpenPB {
    uint8_t ulpTimeoutValue;
    uint8_t ulpTimeoutAction;
    uint8_t validityFlags;
    uint8_t commandTimeoutValue;
    uint32_t remoteHost;  // IPv4 address, network byte order
    uint16_t remotePort;  // host byte order
    uint32_t localHost;
    uint16_t localPort;
    uint8_t tosFlags;
    uint8_t precedence;
    uint8_t dontFrag;
    uint8_t timeToLive;
    uint8_t security;
    uint8_t optionCnt;
    uint8_t options[40];
    void *userDataPtr;
};

struct TCPSendPB {
    uint8_t ulpTimeoutValue;
    uint8_t ulpTimeoutAction;
    uint8_t validityFlags;
    uint8_t pushFlag;
    uint8_t urgentFlag;
    wdsEntry *wdsPtr;
    uint32_t sendFree;
    uint16_t sendLength;  // out: bytes sent
    void *userDataPtr;
};

struct TCPReceivePB {
    uint8_t commandTimeoutValue;
    uint8_t filler;
    uint8_t markFlag;
    uint8_t urgentFlag;
    uint8_t *rcvBuff;
    uint16_t rcvBuffLen;  // in: capacity, out: bytes received
    void *rdsPtr;
    uint16_t rdsLength;
    uint16_t secondTimeStamp;
    void *userDataPtr;
};

struct TCPClosePB {
    uint8_t ulpTimeoutValue;
    uint8_t ulpTimeoutAction;
    uint8_t validityFlags;
    void *userDataPtr;
};

struct TCPAbortPB {
    void *userDataPtr;
};

struct TCPStatusPB {
    uint8_t ulpTimeoutValue;
    uint8_t ulpTimeoutAction;
    int8_t unused;
    uint32_t remoteHost;
    uint16_t remotePort;
    uint32_t localHost;
    uint16_t localPort;
    uint8_t tosFlags;
    uint8_t precedence;
    uint8_t connectionState;
    int8_t unused2;
    uint16_t sendWindow;
    uint16_t rcvWindow;
    uint16_t amtUnackedData;
    uint16_t amtUnreadData;  // out: bytes waiting, at most 65535
    void *securityLevelPtr;
    uint32_t sendUnacked;
    uint32_t sendNext;
    uint32_t congestionWindow;
    uint32_t rcvNext;
    uint32_t srtt;
    uint32_t lastRTT;
    uint32_t sendMaxSegSize;
    void *connStatPtr;
    void *userDataPtr;
};

// The driver reads and writes only ioCompletion, ioResult, ioNamePtr,
// ioCRefNum, csCode, tcpStream and the command's own parameters; every other
// field is left as the caller set it. TCPRelease hands the buffer back
// through the create parameters.
struct TCPiopb {
    void *qLink;
    int16_t qType;
    int16_t ioTrap;
    void *ioCmdAddr;
    tcp_completion_proc ioCompletion;
    volatile int16_t ioResult;
    const uint8_t *ioNamePtr;  // length byte, then the characters
    int16_t ioVRefNum;
    int16_t ioCRefNum;
    int16_t csCode;
    void *tcpStream;
    union {
        TCPCreatePB create;
        TCPOpenPB open;
        TCPSendPB send;
        TCPReceivePB receive;
        TCPClosePB close;
        TCPAbortPB abort;
        TCPStatusPB status;
    } csParam;
};

// --- The driver ------------------------------------------------------------

// The driver's record of one TCP stream. It lives at the start of the
// receive buffer given to TCPCreate, which must be at least
// DRIVER_STREAM_MIN_BUFFER bytes and aligned for the record; the stream
// pointer handed to the caller is the buffer's address.
struct driver_stream {
    driver_stream *next;
    uintptr_t socket;  // DRIVER_NO_SOCKET once released; guarded by net_lock
    void *userDataPtr;
    uint8_t *rcvBuff;
    uint32_t rcvBuffLen;
    tcp_notify_proc notifyProc;
    uintptr_t wake_read;   // watched by the watcher thread
    uintptr_t wake_write;  // one byte written here wakes the watcher
    driver_stream *self;
    void *resume_event;  // auto-reset; lets a paused watcher go on
    void *thread;        // the watcher thread
    void *idle_event;    // auto-reset; signalled whenever a reference is dropped
    int32_t paused;      // 1 while the watcher waits for resume_event; guarded by net_lock
    uint32_t thread_id;
    int32_t references;  // interlocked; the watcher holds one, each running command one more
    uint32_t resumes;    // counts every resume; guarded by net_lock
    int32_t aborted;     // 1 once TCPAbort ran: waiting commands give up; guarded by net_lock
    // Bytes the latest TCPStatus reported that no TCPRcv has taken yet: a
    // receive of them needs no count of its own, and while a client that
    // has begun to take them has more to take, the watcher stays paused.
    // Guarded by net_lock.
    uint32_t told_unread;
    int32_t release_waiting;  // 1 while a release waits for the other references; guarded by net_lock
    int32_t watcher_waiting;  // 1 while the watcher waits for resume_event; guarded by net_lock
    // 1 once TCPRcv took the last of the bytes the latest TCPStatus reported:
    // the watcher rests until the client's next status answers nothing (or
    // fails), since the client asks again before it stops reading. Guarded
    // by net_lock.
    int32_t told_taken;
};
// The stream's own fields, next to references, take the first 60 bytes;
// those after them serve the resume, abort and release handshakes.
static_assert(offsetof(driver_stream, resumes) == size_for_pointers(60, 108), "driver_stream layout");

static const uintptr_t DRIVER_NO_SOCKET = ~uintptr_t(0);
enum { DRIVER_STREAM_MIN_BUFFER = sizeof(driver_stream) };

// Opens the driver named by a length-prefixed string (only ".IPP", in any
// case). Main thread. 0 with the reference number stored, or -1.
int16_t driver_open(const uint8_t *name, int16_t *reference_number);

// Runs the command in the block. Synchronous: returns the command's result,
// also stored in ioResult. Asynchronous: returns 0 once a worker thread runs
// the command (ioResult is 1 until the result is final, then ioCompletion is
// called on that thread), or -1 when the thread could not be created.
int16_t driver_control(TCPiopb *block, bool asynchronous);

// Replaceable platform steps, for tests that need failures the platform
// will not produce on demand: the watcher's query of a socket's pending
// error (some platforms, Wine among them, report a peer's reset as a clean
// end of data) and the making of the wake-up socket pair. Null fields, or a
// null argument, restore the platform's own.
struct driver_seams {
    int (*pending_error)(uintptr_t socket);  // 0 or the pending error
    int (*socket_pair)(uintptr_t out[2]);    // 0, or -1 with the error set
};
void driver_set_seams(const driver_seams *seams);

// Observation for leak checks: driver streams linked now, and worker threads
// of the network layer (call, watcher and resolver threads) still running.
uint32_t driver_stream_count(void);
int32_t net_worker_thread_count(void);
