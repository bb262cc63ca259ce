// Shared fixtures of the network tests.
#include "net_test_support.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include "platform/trace.h"

namespace {

// The test framework runs SetUp before the first test and TearDown after the last. The context is
// opened last and released first, so Winsock and the network lock are both up for as long as it
// exists.
class net_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        net_lock_init();
        context_ = net_context_open(nullptr);
    }
    void TearDown() override
    {
        net_context_release(context_);
        WSACleanup();
        net_lock_delete();
    }
    net_context *context_ = nullptr;
};

// Registration happens while globals are initialized, before the tests are run. The framework owns
// the object and deletes it, so this pointer only borrows it. Its context_ stays null until SetUp
// has run.
net_environment *environment =
    static_cast<net_environment *>(::testing::AddGlobalTestEnvironment(new net_environment));

// One buffer shared by every trace_recorder: a new recorder empties it, so recorders are used one
// at a time.
std::string traced;

// Takes exactly count characters, so the text needs no terminator.
void record_trace(const char *text, int count)
{
    traced.append(text, size_t(count));
}

}  // namespace

net_context *test_net_context(void)
{
    return environment->context_;
}

// Must run on the thread that owns the message queue. The condition is tested at least once, even
// with a timeout of 0, because the deadline is looked at only after it.
bool pump_until(const std::function<bool()> &condition, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        // Looked at after every message: under load the network's own
        // wake-ups keep the queue from ever running empty.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            stream_poll();
            if (condition())
                return true;
            // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
            // 0x10 gives 32 ms.
            if (GetTickCount() - start > timeout_ms)
                return false;
        }
        // Polls with an empty queue too, so progress that posts no message is still picked up.
        stream_poll();
        if (condition())
            return true;
        if (GetTickCount() - start > timeout_ms)
            return false;
        // Sleeps until a message arrives, but at most 20 ms, so a condition changed by another
        // thread without a message is noticed soon.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Tests the condition before the clock, so one that already holds succeeds even with a timeout of
// 0. Streams make no progress through stream_poll here unless the condition itself causes it.
bool wait_until(const std::function<bool()> &condition, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeout_ms)
            return false;
        Sleep(5);
    }
    return true;
}

trace_recorder::trace_recorder()
{
    // Emptied before the hook goes in, so nothing traced under this recorder is lost.
    traced.clear();
    trace_set_screen(record_trace);
}

trace_recorder::~trace_recorder()
{
    trace_set_screen(nullptr);
}

const std::string &trace_recorder::text() const
{
    return traced;
}

bool trace_recorder::contains(const std::string &line) const
{
    return traced.find(line) != std::string::npos;
}

size_t trace_recorder::count(const std::string &line) const
{
    size_t found = 0;
    // Resumes behind each match, so overlapping matches are not counted: "aa" is found twice in
    // "aaaa", at 0 and 2.
    for (size_t at = traced.find(line); at != std::string::npos; at = traced.find(line, at + line.size()))
        found++;
    return found;
}

// The port in the zeroed address is 0, which makes bind pick a free one; getsockname then reads
// back which it was.
SOCKET listen_on_loopback(int backlog, uint16_t *port)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener, backlog);
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return listener;
}

// Four connects against a backlog of 1, with nobody accepting, use up the queue. The filler
// sockets are kept open until the destructor so that their places stay taken.
full_listener::full_listener()
{
    listener_ = listen_on_loopback(1, &port_);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    for (int index = 0; index < 4; index++) {
        SOCKET filler = socket(AF_INET, SOCK_STREAM, 0);
        // Without this, a connect that finds the queue full would block the constructor.
        u_long non_blocking = 1;
        ioctlsocket(filler, FIONBIO, &non_blocking);
        connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers_.push_back(filler);
    }
}

full_listener::~full_listener()
{
    for (SOCKET filler : fillers_)
        closesocket(filler);
    closesocket(listener_);
}

test_server::test_server(handler script, int connections) : script_(std::move(script))
{
    listener_ = listen_on_loopback(SOMAXCONN, &port_);
    // Started in the body, when the listener is ready and all members are constructed, workers_
    // included, which is declared after acceptor_.
    acceptor_ = std::thread([this, connections] { accept_loop(connections); });
}

// Only an accepted connection advances index, so timeouts and failed accepts do not use up the
// requested number.
void test_server::accept_loop(int connections)
{
    for (int index = 0; index < connections && !stop_;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        // 50000 microseconds, so stop_ is looked at about every 50 ms while no client comes.
        timeval wait = {0, 50000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
            continue;
        SOCKET connection = accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET)
            continue;
        // The index is captured by value because the loop increments it while the worker may still
        // be starting.
        workers_.emplace_back([this, connection, index] {
            script_(connection, index);
            closesocket(connection);
        });
        index++;
    }
}

// Unless stop_ is set, this blocks until the requested number of connections has been accepted.
// The joinable checks let the destructor call it again after a test already has.
void test_server::join()
{
    // The acceptor goes first: it alone adds to workers_, so the vector no longer changes once it
    // has ended.
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread &worker : workers_)
        if (worker.joinable())
            worker.join();
}

test_server::~test_server()
{
    // Set before joining, so the acceptor quits even if fewer clients came than expected. Handlers
    // already running are still waited for, and the listener is closed last because the acceptor
    // uses it.
    stop_ = true;
    join();
    closesocket(listener_);
}

// A single send may take only part of the data, so the rest is offered again: 10 bytes may go out
// as 4 and then 6. Empty input succeeds without a send.
bool send_all(SOCKET connection, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        int count = send(connection, bytes.data() + done, int(bytes.size() - done), 0);
        if (count <= 0)
            return false;
        done += size_t(count);
    }
    return true;
}

// The caller passes its own start time, so one timeout covers a whole series of reads instead of
// starting anew for each. A connection closed by the peer also counts as readable; the recv that
// follows tells the difference.
static bool readable_within(SOCKET connection, DWORD start, DWORD timeout_ms)
{
    for (;;) {
        DWORD spent = GetTickCount() - start;
        if (spent > timeout_ms)
            return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(connection, &readable);
        timeval wait = {0, 50000};
        if (select(0, &readable, nullptr, nullptr, &wait) > 0)
            return true;
    }
}

// The count is the total length wanted in *bytes, including what it held on entry: with 3 bytes
// there and a count of 10, 7 are read. After a failure the bytes received so far remain.
bool recv_exactly(SOCKET connection, std::string *bytes, size_t count, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    char buffer[4096];
    while (bytes->size() < count) {
        if (!readable_within(connection, start, timeout_ms))
            return false;
        size_t wanted = count - bytes->size();
        // Never asks for more than is missing, so later bytes stay in the socket for the next
        // read.
        int got = recv(connection, buffer, int(wanted < sizeof buffer ? wanted : sizeof buffer), 0);
        if (got <= 0)
            return false;
        bytes->append(buffer, size_t(got));
    }
    return true;
}

bool recv_until_close(SOCKET connection, std::string *bytes, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    char buffer[4096];
    for (;;) {
        if (!readable_within(connection, start, timeout_ms))
            return false;
        int got = recv(connection, buffer, sizeof buffer, 0);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        bytes->append(buffer, size_t(got));
    }
}

// The probe is bound to get a free port number but never listens, and is closed before the number
// is handed out.
uint16_t closed_port(void)
{
    SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    closesocket(probe);
    return ntohs(address.sin_port);
}

int sink_log::fails() const
{
    int found = 0;
    // Compares only the first five characters, so any code matches; each match adds 1.
    for (const std::string &event : events)
        found += event.compare(0, 5, "fail:") == 0;
    return found;
}

int sink_log::ends() const
{
    int found = 0;
    for (const std::string &event : events)
        found += event == "end";
    return found;
}

namespace {

// What a recording sink's handle points to. The log is borrowed and must outlive the sink's use.
struct recording_sink_block {
    const content_sink_ops *ops;
    sink_log *log;
};

sink_log *log_of(content_sink sink)
{
    return static_cast<recording_sink_block *>(*sink)->log;
}

// The event notes the bytes offered, the data only those accepted. With accept_limits {3}, a first
// offer of 10 logs "write:10", stores 3 bytes and answers 3; a second offer of 7 is taken whole.
uint32_t recording_write(content_sink sink, const uint8_t *bytes, uint32_t count)
{
    sink_log *log = log_of(sink);
    size_t call = log->offers.size();
    log->offers.push_back(count);
    log->events.push_back("write:" + std::to_string(count));
    uint32_t accepted = count;
    if (call < log->accept_limits.size() && log->accept_limits[call] < accepted)
        accepted = log->accept_limits[call];
    log->data.append(reinterpret_cast<const char *>(bytes), accepted);
    return accepted;
}

void recording_end(content_sink sink)
{
    log_of(sink)->events.push_back("end");
}

void recording_fail(content_sink sink, int32_t code)
{
    sink_log *log = log_of(sink);
    log->events.push_back("fail:" + std::to_string(code));
    // Only unhooks the sink from the stream; the handle stays allocated for
    // recording_sink_dispose.
    if (log->detach_on_fail && log->attached)
        log->attached->listener = nullptr;
}

void recording_release(content_sink)
{
    // Marks the running test as failed but lets it continue.
    ADD_FAILURE() << "the stream never releases its listener";
}

const content_sink_ops recording_sink_ops = {
    .write = recording_write,
    .end = recording_end,
    .fail = recording_fail,
    .release = recording_release,
};

}  // namespace

content_sink recording_sink_attach(stream *target, sink_log *log)
{
    content_sink sink = mem_new_handle(sizeof(recording_sink_block));
    recording_sink_block *block = static_cast<recording_sink_block *>(*sink);
    block->ops = &recording_sink_ops;
    block->log = log;
    // Remembered so that recording_fail can clear this stream's listener.
    log->attached = target;
    target->listener = sink;
    return sink;
}

// Frees the handle alone; the log and the stream's listener field are left as they are.
void recording_sink_dispose(content_sink sink)
{
    mem_dispose_handle(sink);
}

// Answers -1 when the directory cannot be listed. Names starting with a dot are skipped, which
// leaves out "." and "..".
int descriptor_count(void)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA("Z:\\proc\\self\\fd\\*", &entry);
    if (search == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    do {
        if (entry.cFileName[0] != '.')
            count++;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return count;
}

bool wait_for_waiting_bytes(stream *target, uint32_t count, DWORD timeout_ms)
{
    return wait_until(
        [&] {
            // A fresh status request for each try. A stream without a driver stream, or a failed
            // call, counts as not yet.
            TCPiopb block = {};
            block.ioCRefNum = target->net->driver_reference;
            block.csCode = TCPStatus;
            block.tcpStream = target->tcp_stream;
            return target->tcp_stream && driver_control(&block, false) == 0 &&
                   block.csParam.status.amtUnreadData >= count;
        },
        timeout_ms);
}

// A file that cannot be opened gives the same empty string as an empty one. Binary mode keeps line
// ends unchanged.
std::string read_file(const char *path)
{
    std::string bytes;
    FILE *file = fopen(path, "rb");
    if (!file)
        return bytes;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

// Replaces what the file held; nothing is written if it cannot be opened.
void write_file(const char *path, const std::string &bytes)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}
