// The TCP driver against loopback servers: create and release, the
// notification protocol of the watcher thread, the commands' results.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string.h>

#include "debug_counter.h"
#include "import_hook.h"
#include "net_test_support.h"

namespace {

// Exercises the TCP driver as a client would, with parameter blocks passed to driver_control,
// against servers on the loopback address. DriverTest wraps the commands; a typical test creates a
// stream inside a buffer, connects, waits for what the watcher thread puts into a notify_log, and
// releases the stream. Because notifications come from another thread, tests poll for them instead
// of expecting them at once. Several tests hold a race open at a chosen moment through driver
// seams or replaced imports, which are program-wide and have to be put back afterwards.
const uint8_t DRIVER_NAME[] = {4, '.', 'i', 'p', 'p'};

// Notifications as the watcher thread delivers them.
struct notify_log {
    // Held while a notification is recorded and while size() and at() read. A test reads threads
    // and user_data without it, but after size() has shown the entry: they are written under the
    // same hold as the event, so by then they are complete.
    std::mutex lock;
    std::vector<uint16_t> events;
    std::vector<DWORD> threads;
    void *user_data = nullptr;

    size_t size()
    {
        std::lock_guard<std::mutex> hold(lock);
        return events.size();
    }
    uint16_t at(size_t index)
    {
        std::lock_guard<std::mutex> hold(lock);
        return events.at(index);
    }
};

// Runs on the watcher thread. The user data is the notify_log itself, handed over as userDataPtr
// at create, so it must stay alive until the stream is released.
void record_notification(void *, uint16_t event_code, void *user_data, uint16_t reason, void *report)
{
    notify_log *log = static_cast<notify_log *>(user_data);
    std::lock_guard<std::mutex> hold(log->lock);
    log->events.push_back(event_code);
    log->threads.push_back(GetCurrentThreadId());
    log->user_data = user_data;
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(report, nullptr);
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(driver_open(DRIVER_NAME, &reference_), 0);
        // Taken as a baseline, so the tests compare against the threads already running instead of
        // assuming there are none.
        live_threads_ = net_worker_thread_count();
    }
    void TearDown() override
    {
        EXPECT_EQ(driver_stream_count(), 0u);
        // The thread count is polled, unlike the stream count: the thread of an asynchronous call
        // can still be on its way out after its completion was recorded.
        EXPECT_TRUE(wait_until([&] { return net_worker_thread_count() == live_threads_; }));
    }

    // Fills in what the commands share and leaves the parameters to the caller. The false asks for
    // a synchronous call, so the returned value is the command's final result.
    int16_t run(TCPiopb *block, int16_t code, void *tcp_stream)
    {
        block->ioCRefNum = reference_;
        block->csCode = code;
        block->tcpStream = tcp_stream;
        return driver_control(block, false);
    }

    int16_t create(void *buffer, uint32_t length, notify_log *log, void **tcp_stream)
    {
        // Zeroed first, so tcpStream reads as null after a refused create unless the driver stored
        // something there.
        TCPiopb block = {};
        block.csParam.create.rcvBuff = static_cast<uint8_t *>(buffer);
        block.csParam.create.rcvBuffLen = length;
        block.csParam.create.notifyProc = record_notification;
        block.csParam.create.userDataPtr = log;
        int16_t result = run(&block, TCPCreate, nullptr);
        *tcp_stream = block.tcpStream;
        return result;
    }

    int16_t connect_to(void *tcp_stream, uint16_t port)
    {
        TCPiopb block = {};
        // The address goes in network byte order, the port as the test server reports it.
        block.csParam.open.remoteHost = htonl(INADDR_LOOPBACK);
        block.csParam.open.remotePort = port;
        return run(&block, TCPActiveOpen, tcp_stream);
    }

    // The caller passes the block when it wants to see the buffer and length that the release
    // hands back in the create parameters.
    int16_t release(void *tcp_stream, TCPiopb *block)
    {
        return run(block, TCPRelease, tcp_stream);
    }

    int16_t release(void *tcp_stream)
    {
        TCPiopb block = {};
        return release(tcp_stream, &block);
    }

    // A status is more than a query: when it answers 0, the watcher may look at the socket again.
    // Where a test calls this therefore matters to what the watcher does next.
    uint16_t waiting(void *tcp_stream)
    {
        TCPiopb block = {};
        EXPECT_EQ(run(&block, TCPStatus, tcp_stream), 0);
        return block.csParam.status.amtUnreadData;
    }

    // The length field works both ways: it carries the capacity in and the number of bytes
    // received out, which is 0 after a refused receive.
    int16_t receive(void *tcp_stream, uint8_t *buffer, uint16_t capacity, uint16_t *received)
    {
        TCPiopb block = {};
        block.csParam.receive.rcvBuff = buffer;
        block.csParam.receive.rcvBuffLen = capacity;
        int16_t result = run(&block, TCPRcv, tcp_stream);
        *received = block.csParam.receive.rcvBuffLen;
        return result;
    }

    int16_t reference_ = -1;
    int32_t live_threads_ = 0;
    // The driver keeps its record at the start of this buffer, which is why tests can cast it to
    // driver_stream to get at the socket or the event. It has to be aligned for that type, or the
    // create is refused.
    alignas(driver_stream) uint8_t buffer_[4096];
};

TEST_F(DriverTest, OpenAcceptsOnlyItsOwnNameInAnyCase)
{
    struct name_case {
        // The first byte is the length of the name, so the messages below print from the second
        // byte on.
        const char *name;
        int16_t result;
    } cases[] = {
        {"\x04.ipp", 0}, {"\x04.IPP", 0}, {"\x04.iPp", 0}, {"\x04.tcp", -1}, {"\x03.ip", -1}, {"\x05.ippx", -1},
    };
    for (const name_case &item : cases) {
        // 77 is a marker: a refused open must leave the caller's number untouched.
        int16_t number = 77;
        EXPECT_EQ(driver_open(reinterpret_cast<const uint8_t *>(item.name), &number), item.result) << item.name + 1;
        // One driver, registered once, in slot 0.
        EXPECT_EQ(number, item.result == 0 ? 0 : 77) << item.name + 1;
    }
}

TEST_F(DriverTest, CreateNeedsABufferThatHoldsTheRecord)
{
    struct buffer_case {
        const char *what;
        uint8_t *buffer;
        uint32_t length;
    } refused[] = {
        {"no buffer", nullptr, DRIVER_STREAM_MIN_BUFFER},
        {"one byte short", buffer_, DRIVER_STREAM_MIN_BUFFER - 1},
        {"misaligned", buffer_ + 1, DRIVER_STREAM_MIN_BUFFER},
    };
    EXPECT_EQ(DRIVER_STREAM_MIN_BUFFER, sizeof(driver_stream));
    notify_log log;
    // A refusal must leave nothing behind, neither a registered stream nor a watcher thread.
    for (const buffer_case &item : refused) {
        void *tcp_stream = nullptr;
        EXPECT_EQ(create(item.buffer, item.length, &log, &tcp_stream), -1) << item.what;
        EXPECT_EQ(tcp_stream, nullptr) << item.what;
        EXPECT_EQ(driver_stream_count(), 0u) << item.what;
        EXPECT_EQ(net_worker_thread_count(), live_threads_) << item.what;
    }

    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, DRIVER_STREAM_MIN_BUFFER, &log, &tcp_stream), 0);
    EXPECT_EQ(tcp_stream, buffer_);
    EXPECT_EQ(driver_stream_count(), 1u);
    // The one additional thread is the new stream's watcher.
    EXPECT_EQ(net_worker_thread_count(), live_threads_ + 1);

    TCPiopb block = {};
    EXPECT_EQ(release(tcp_stream, &block), 0);
    EXPECT_EQ(block.ioResult, 0);
    EXPECT_EQ(block.csParam.create.rcvBuff, buffer_);
    EXPECT_EQ(block.csParam.create.rcvBuffLen, uint32_t(DRIVER_STREAM_MIN_BUFFER));
    // Never connected: the watcher waited until the release and saw nothing.
    EXPECT_EQ(log.size(), 0u);
}

TEST_F(DriverTest, UnsupportedCommandsAndUnknownStreamsAreRefused)
{
    for (int16_t code : {29, 31, 33, 35, 36, 41, 43, 1000}) {
        // Made anew in each round, so the count covers a single refusal.
        debug_break_counter breaks;
        TCPiopb block = {};
        EXPECT_EQ(run(&block, code, nullptr), -1) << code;
        EXPECT_EQ(block.ioResult, -1) << code;
        EXPECT_EQ(breaks.reports(), 1u) << code;
    }

    notify_log log;
    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    ASSERT_EQ(release(tcp_stream), 0);
    // The old stream pointer still leads to readable memory in buffer_, so these rounds show that
    // the driver itself refuses a stream once it has been released.
    for (int16_t code : {TCPRelease, TCPStatus, TCPActiveOpen, TCPSend, TCPRcv, TCPClose, TCPAbort}) {
        debug_break_counter breaks;
        TCPiopb block = {};
        EXPECT_EQ(run(&block, code, tcp_stream), -1) << code;
        EXPECT_EQ(breaks.reports(), 1u) << code;
    }
}

TEST_F(DriverTest, OneNotificationUntilTheClientReads)
{
    // Keeps the server's handler from returning, and so the connection open, until the data has
    // been checked. Otherwise the peer's close could arrive in the middle of the counting.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    test_server server([&](SOCKET connection, int) {
        send_all(connection, "0123456789");
        WaitForSingleObject(go, 10000);
    });
    notify_log log;
    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    ASSERT_EQ(connect_to(tcp_stream, server.port()), 0);
    ASSERT_TRUE(wait_until([&] { return log.size() == 1; }));
    EXPECT_EQ(log.at(0), TCPDataArrival);
    EXPECT_NE(log.threads.at(0), GetCurrentThreadId());
    EXPECT_EQ(log.user_data, &log);
    // There is no condition to poll for when nothing should happen, so the test gives a second
    // notification a fixed time to show up.
    Sleep(200);
    EXPECT_EQ(log.size(), 1u) << "the watcher pauses after each notification";

    uint8_t bytes[16];
    uint16_t received = 0;
    // Taking 4 of the 10 bytes leaves 6 waiting. The read ends the watcher's pause, and those 6
    // bytes cause the second notification.
    EXPECT_EQ(receive(tcp_stream, bytes, 4, &received), 0);
    EXPECT_EQ(received, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 4), "0123");
    ASSERT_TRUE(wait_until([&] { return log.size() == 2; }));
    EXPECT_EQ(log.at(1), TCPDataArrival);
    EXPECT_EQ(waiting(tcp_stream), 6);
    EXPECT_EQ(receive(tcp_stream, bytes, sizeof bytes, &received), 0);
    EXPECT_EQ(received, 6);

    // Nothing waiting: refused, nothing received, and the watcher goes on.
    EXPECT_EQ(receive(tcp_stream, bytes, sizeof bytes, &received), -1);
    EXPECT_EQ(received, 0);
    SetEvent(go);
    server.join();
    ASSERT_TRUE(wait_until([&] { return log.size() == 3; }));
    EXPECT_EQ(log.at(2), TCPClosing);
    EXPECT_EQ(release(tcp_stream), 0);
    CloseHandle(go);
}

// The seam stands in for the platform's SO_ERROR on our stream's socket:
// under Wine a peer's reset reads as a clean end of data, under Windows as
// a pending WSAECONNRESET. Every other socket gets the real answer.
std::atomic<uintptr_t> reset_socket{DRIVER_NO_SOCKET};

int reset_pending_error(uintptr_t socket_value)
{
    if (socket_value == reset_socket.load())
        return WSAECONNRESET;
    int error = 0;
    int length = sizeof error;
    getsockopt(SOCKET(socket_value), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
    return error;
}

TEST_F(DriverTest, APendingErrorIsATermination)
{
    test_server server([&](SOCKET connection, int) {
        // Lingering switched on with a time of 0 makes the close of this socket send a reset
        // instead of an orderly end.
        linger abortive = {1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&abortive), sizeof abortive);
    });
    notify_log log;
    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    // Noted after the create, which makes the socket, and before the connect, so the seam
    // recognises it from the first event on.
    reset_socket = reinterpret_cast<driver_stream *>(buffer_)->socket;
    driver_seams seams = {.pending_error = reset_pending_error, .socket_pair = nullptr};
    driver_set_seams(&seams);
    ASSERT_EQ(connect_to(tcp_stream, server.port()), 0);
    ASSERT_TRUE(wait_until([&] { return log.size() == 1; }));
    EXPECT_EQ(log.at(0), TCPTerminate);
    EXPECT_EQ(release(tcp_stream), 0);
    driver_set_seams(nullptr);
    reset_socket = DRIVER_NO_SOCKET;
}

// Fails as the platform would when out of sockets, noting the stream's own
// socket, which the create must close again.
std::atomic<uintptr_t> created_socket{DRIVER_NO_SOCKET};
// The socket pair seam receives no stream, so the test leaves the buffer here for it to find the
// record.
uint8_t *failing_pair_buffer = nullptr;

// Holds the watcher inside its look at the socket, on its first look only,
// while the client reads.
struct held_look {
    std::atomic<uintptr_t> socket{DRIVER_NO_SOCKET};
    // Set by the first look that is held, so later looks at the same socket pass straight through.
    std::atomic<bool> held{false};
    // The watcher sets looking once it is inside, and the test sets read_done to let it go on.
    // Both are manual-reset events and stay set, so it does not matter whether the wait or the
    // signal comes first.
    HANDLE looking = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE read_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~held_look()
    {
        CloseHandle(looking);
        CloseHandle(read_done);
    }
} hold;

int holding_pending_error(uintptr_t socket_value)
{
    if (socket_value == hold.socket.load() && !hold.held.exchange(true)) {
        SetEvent(hold.looking);
        WaitForSingleObject(hold.read_done, 10000);
    }
    // Reports no pending error, so nothing here makes the watcher take the connection for a
    // terminated one.
    return 0;
}

// A peer that sends its first part at once, its second once told (more),
// and then stays connected until told to end (done). Both are told when it
// goes, so a test that stops early does not wait for it.
struct two_part_peer {
    struct event {
        HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ~event() { CloseHandle(handle); }
    } more, done;
    // Declared after the two events on purpose of order: members are built top to bottom and
    // destroyed bottom to top, so the handles exist before the handler can wait on them and are
    // closed after the server is gone.
    test_server server;
    two_part_peer(std::string first, std::string second)
        : server([this, first, second](SOCKET connection, int) {
              send_all(connection, first);
              WaitForSingleObject(more.handle, 10000);
              send_all(connection, second);
              WaitForSingleObject(done.handle, 10000);
          })
    {
    }
    ~two_part_peer()
    {
        SetEvent(more.handle);
        SetEvent(done.handle);
    }
};

// Data seen by the watcher but read by the client before the watcher is
// done looking: by then nothing is waiting, which must not pass for the
// peer's close, and the watcher must keep watching rather than pause for a
// read that already happened. The client reads as the stream does: the
// bytes a status reported, then a status that answers nothing.
TEST_F(DriverTest, AReadDuringTheWatchersLookIsNoCloseAndNoPause)
{
    two_part_peer peer("abc", "d");
    notify_log log;
    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    // The socket must be known and the seam installed before the connect, because the watcher's
    // first look at the data is the one to hold.
    hold.socket = reinterpret_cast<driver_stream *>(buffer_)->socket;
    driver_seams seams = {.pending_error = holding_pending_error, .socket_pair = nullptr};
    driver_set_seams(&seams);
    ASSERT_EQ(connect_to(tcp_stream, peer.server.port()), 0);

    ASSERT_EQ(WaitForSingleObject(hold.looking, 10000), WAIT_OBJECT_0);
    uint8_t bytes[16];
    uint16_t received = 0;
    ASSERT_TRUE(wait_until([&] { return waiting(tcp_stream) == 3; }));
    EXPECT_EQ(receive(tcp_stream, bytes, sizeof bytes, &received), 0);
    EXPECT_EQ(received, 3);
    EXPECT_EQ(waiting(tcp_stream), 0);
    // The watcher finishes its look only now. It was woken for a readable socket and finds no
    // bytes in it, which is also how a peer's close appears.
    SetEvent(hold.read_done);
    Sleep(200);
    EXPECT_EQ(log.size(), 0u) << "no close was seen";

    // One arrival for the "d" settles both questions: the watcher neither took the empty socket
    // for a close nor paused for a read that was already over.
    SetEvent(peer.more.handle);
    ASSERT_TRUE(wait_until([&] { return log.size() == 1; })) << "still watching";
    EXPECT_EQ(log.at(0), TCPDataArrival);
    driver_set_seams(nullptr);
    SetEvent(peer.done.handle);
    EXPECT_EQ(release(tcp_stream), 0);
}

// Once the client has taken what a status reported, the watcher rests: the
// client asks again before it stops reading, and a look in between could
// only find bytes that the next status reports. A status that answers
// nothing lets the watcher look again.
TEST_F(DriverTest, TheWatcherRestsUntilAStatusAnswersNothing)
{
    two_part_peer peer("abc", "de");
    notify_log log;
    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    ASSERT_EQ(connect_to(tcp_stream, peer.server.port()), 0);
    ASSERT_TRUE(wait_until([&] { return log.size() == 1; }));
    EXPECT_EQ(log.at(0), TCPDataArrival);
    ASSERT_TRUE(wait_until([&] { return waiting(tcp_stream) == 3; }));
    uint8_t bytes[16];
    uint16_t received = 0;
    EXPECT_EQ(receive(tcp_stream, bytes, sizeof bytes, &received), 0);
    EXPECT_EQ(received, 3);

    // Waited for on the socket itself: a status answering nothing before the
    // bytes arrive would let the watcher look.
    SOCKET socket_value = SOCKET(reinterpret_cast<driver_stream *>(buffer_)->socket);
    SetEvent(peer.more.handle);
    ASSERT_TRUE(wait_until([&] {
        u_long count = 0;
        return ioctlsocket(socket_value, FIONREAD, &count) == 0 && count == 2;
    }));
    Sleep(200);
    EXPECT_EQ(log.size(), 1u) << "no look while the client reads";
    // This status answers 2 and not 0, so the watcher goes on resting through the read that
    // follows.
    EXPECT_EQ(waiting(tcp_stream), 2);
    EXPECT_EQ(receive(tcp_stream, bytes, sizeof bytes, &received), 0);
    EXPECT_EQ(received, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 2), "de");

    // The answer 0 is what sets the watcher looking again, so it has to come before the peer ends.
    EXPECT_EQ(waiting(tcp_stream), 0);
    SetEvent(peer.done.handle);
    peer.server.join();
    // The second entry is the close. The bytes "de" got no notification of their own, since the
    // client fetched them while the watcher rested.
    ASSERT_TRUE(wait_until([&] { return log.size() == 2; })) << "watching again";
    EXPECT_EQ(log.at(1), TCPClosing);
    EXPECT_EQ(release(tcp_stream), 0);
}

// Called from within the create, when the record already holds the stream's socket. The error code
// is set because the create is expected to return it as its result.
int failing_socket_pair(uintptr_t out[2])
{
    created_socket = reinterpret_cast<driver_stream *>(failing_pair_buffer)->socket;
    out[0] = out[1] = DRIVER_NO_SOCKET;
    WSASetLastError(WSAEMFILE);
    return -1;
}

TEST_F(DriverTest, CreateFailsCleanlyWithoutAWakeUpPair)
{
    failing_pair_buffer = buffer_;
    driver_seams seams = {.pending_error = nullptr, .socket_pair = failing_socket_pair};
    driver_set_seams(&seams);
    notify_log log;
    void *tcp_stream = nullptr;
    debug_break_counter breaks;
    EXPECT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), WSAEMFILE);
    driver_set_seams(nullptr);
    EXPECT_EQ(breaks.reports(), 1u);
    EXPECT_EQ(tcp_stream, nullptr);
    EXPECT_EQ(driver_stream_count(), 0u);
    EXPECT_EQ(net_worker_thread_count(), live_threads_);
    // Shows that the seam ran with a real socket in the record; without that, the check below
    // would prove nothing.
    ASSERT_NE(created_socket.load(), DRIVER_NO_SOCKET);
    int type = 0;
    int length = sizeof type;
    // Asking a closed socket for its type fails with WSAENOTSOCK. This has to happen before
    // another socket is made, since a new one could be given the same value.
    EXPECT_NE(getsockopt(SOCKET(created_socket.load()), SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &length),
              0)
        << "the stream's socket was closed again";
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

    // The buffer is free for the next create.
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    EXPECT_EQ(release(tcp_stream), 0);
}

TEST_F(DriverTest, StatusReportsAtMost65535)
{
    // More than the 16-bit field can express. Cut to 16 bits, 100000 would read as 34464, so the
    // expected 65535 shows that the amount is capped and not wrapped.
    const std::string answer(100000, 'x');
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    test_server server([&](SOCKET connection, int) {
        send_all(connection, answer);
        WaitForSingleObject(done, 10000);
    });
    notify_log log;
    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    SOCKET socket_value = SOCKET(reinterpret_cast<driver_stream *>(buffer_)->socket);
    // Room for 1 MiB, set before the connect, so that the whole answer can wait unread. With a
    // smaller buffer the count polled below might not reach 100000.
    int room = 1 << 20;
    setsockopt(socket_value, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&room), sizeof room);
    ASSERT_EQ(connect_to(tcp_stream, server.port()), 0);
    ASSERT_TRUE(wait_until([&] {
        u_long count = 0;
        ioctlsocket(socket_value, FIONREAD, &count);
        return count == answer.size();
    }));
    EXPECT_EQ(waiting(tcp_stream), 65535);
    SetEvent(done);
    EXPECT_EQ(release(tcp_stream), 0);
    CloseHandle(done);
}

TEST_F(DriverTest, SendWalksTheListUpToItsEmptyEntry)
{
    // The server's thread writes both of these, so they are read after the join.
    std::string received;
    bool closed = false;
    test_server server([&](SOCKET connection, int) { closed = recv_until_close(connection, &received); });
    notify_log log;
    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    ASSERT_EQ(connect_to(tcp_stream, server.port()), 0);

    uint8_t first[] = "GET / ";
    uint8_t second[] = "HTTP/1.1";
    uint8_t never[] = "never";
    // An entry of length 0 ends the list whatever its pointer holds, so the "never" entries behind
    // it must not be sent. The second case sends 6 + 8 = 14 bytes; the zero bytes that end the
    // strings are not counted in the entries.
    struct send_case {
        const char *what;
        wdsEntry list[4];
        uint16_t length;
    } cases[] = {
        {"empty first entry", {{0, never}, {5, never}, {0, nullptr}}, 0},
        {"two pieces", {{6, first}, {8, second}, {0, nullptr}, {5, never}}, 14},
    };
    for (send_case &item : cases) {
        TCPiopb block = {};
        block.csParam.send.wdsPtr = item.list;
        // A marker the driver has to replace with the number of bytes sent, even when that is 0.
        block.csParam.send.sendLength = 999;
        EXPECT_EQ(run(&block, TCPSend, tcp_stream), 0) << item.what;
        EXPECT_EQ(block.csParam.send.sendLength, item.length) << item.what;
    }
    TCPiopb block = {};
    // The server reads until the connection ends, so without this close the join would have to
    // wait for the server to give up.
    EXPECT_EQ(run(&block, TCPClose, tcp_stream), 0);
    server.join();
    EXPECT_TRUE(closed) << "our close reaches the peer as an orderly end";
    EXPECT_EQ(received, "GET / HTTP/1.1");
    EXPECT_EQ(release(tcp_stream), 0);
}

TEST_F(DriverTest, ReleaseWakesAWatcherBlockedInSelect)
{
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    test_server server([&](SOCKET, int) { WaitForSingleObject(done, 10000); });
    notify_log log;
    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    ASSERT_EQ(connect_to(tcp_stream, server.port()), 0);
    Sleep(100);  // the watcher is now waiting in select on a quiet socket
    DWORD start = GetTickCount();
    TCPiopb block = {};
    EXPECT_EQ(release(tcp_stream, &block), 0);
    // The peer stays connected and silent for up to 10 seconds, so a release that waited for it
    // would miss this limit. The unsigned subtraction stays correct if the tick count wraps in
    // between.
    EXPECT_LT(GetTickCount() - start, 2000u);
    EXPECT_EQ(block.csParam.create.rcvBuff, buffer_);
    EXPECT_EQ(block.csParam.create.rcvBuffLen, uint32_t(sizeof buffer_));
    EXPECT_EQ(log.size(), 0u);
    SetEvent(done);
    CloseHandle(done);
}

struct completion_record {
    // Must remain the first member: record_completion receives a pointer to the block and casts it
    // back to the whole record.
    TCPiopb block;
    std::atomic<int> calls{0};
    std::atomic<int16_t> result{inProgress};
    std::atomic<DWORD> thread{0};
};

void record_completion(TCPiopb *block)
{
    completion_record *record = reinterpret_cast<completion_record *>(block);
    record->result = block->ioResult;
    record->thread = GetCurrentThreadId();
    // Counted last, because tests poll calls and then read result and thread, which must be in
    // place by then.
    record->calls++;
}

TEST_F(DriverTest, AsynchronousCallsCompleteOnTheirOwnThread)
{
    test_server server([&](SOCKET, int) {});
    struct open_case {
        const char *what;
        uint16_t port;
        int16_t result;
    } cases[] = {
        {"refused", closed_port(), WSAECONNREFUSED},
        {"accepted", server.port(), 0},
    };
    for (const open_case &item : cases) {
        notify_log log;
        void *tcp_stream = nullptr;
        ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
        completion_record record;
        record.block.ioCRefNum = reference_;
        record.block.csCode = TCPActiveOpen;
        record.block.tcpStream = tcp_stream;
        record.block.ioCompletion = record_completion;
        record.block.csParam.open.remoteHost = htonl(INADDR_LOOPBACK);
        record.block.csParam.open.remotePort = item.port;
        // The 0 says that the call was started. Whether the connection succeeded is known from
        // ioResult in the completion, as the refused case shows.
        EXPECT_EQ(driver_control(&record.block, true), 0) << item.what;
        // The record lives in this round's scope, so the completion must have run before the round
        // ends.
        ASSERT_TRUE(wait_until([&] { return record.calls.load() == 1; })) << item.what;
        EXPECT_EQ(record.result.load(), item.result) << item.what;
        EXPECT_NE(record.thread.load(), GetCurrentThreadId()) << item.what;
        EXPECT_EQ(release(tcp_stream), 0) << item.what;
    }
}

// A send the peer does not read blocks on its call thread. The release must
// stop it, and the socket it closes must never carry more of the released
// stream's bytes: the next socket made may get the same value.
TEST_F(DriverTest, ReleaseStopsABlockedSendAndNoneOfItReachesTheNextConnection)
{
    // The entries of the list share this one block: 1000 times 60000 bytes is 60 million, far more
    // than the small socket buffers set below can hold, so the send has to block. The data is
    // static because the call's thread reads it while the test goes on.
    static uint8_t payload[60000];
    memset(payload, 'A', sizeof payload);
    static wdsEntry list[1001];
    for (int index = 0; index < 1000; index++)
        list[index] = {uint16_t(sizeof payload), payload};
    list[1000] = {0, nullptr};

    HANDLE drain = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<SOCKET> first_peer{INVALID_SOCKET};
    test_server first_server([&](SOCKET connection, int) {
        int room = 4096;
        setsockopt(connection, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&room), sizeof room);
        // Stored after the buffer has been made small. The test thread uses this socket to see how
        // many bytes wait at the peer.
        first_peer = connection;
        WaitForSingleObject(drain, 20000);
        std::string ignored;
        recv_until_close(connection, &ignored, 5000);
    });
    std::string second_received;
    test_server second_server([&](SOCKET connection, int) { recv_until_close(connection, &second_received, 20000); });

    notify_log log;
    void *first = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &first), 0);
    SOCKET first_socket = SOCKET(reinterpret_cast<driver_stream *>(buffer_)->socket);
    // A small send buffer on our side leaves little room for unsent bytes, so the send stalls soon
    // after the peer's own buffer is full.
    int room = 8192;
    setsockopt(first_socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char *>(&room), sizeof room);
    ASSERT_EQ(connect_to(first, first_server.port()), 0);
    ASSERT_TRUE(wait_until([&] { return first_peer.load() != INVALID_SOCKET; }));

    completion_record sending;
    sending.block.ioCRefNum = reference_;
    sending.block.csCode = TCPSend;
    sending.block.tcpStream = first;
    sending.block.ioCompletion = record_completion;
    sending.block.csParam.send.wdsPtr = list;
    ASSERT_EQ(driver_control(&sending.block, true), 0);
    // Under way: the first bytes wait at the peer, which does not read.
    ASSERT_TRUE(wait_until([&] {
        u_long count = 0;
        return ioctlsocket(first_peer.load(), FIONREAD, &count) == 0 && count > 0;
    }));

    std::atomic<bool> released{false};
    std::atomic<int16_t> release_result{inProgress};
    // The release runs on its own thread, so if it hangs the test can report that after 5 seconds
    // and still go on to drain the peer.
    std::thread releaser([&] {
        release_result = release(first);
        released = true;
    });
    EXPECT_TRUE(wait_until([&] { return released.load(); }, 5000)) << "the release waits for the blocked send";

    // A buffer of its own, since the first one belongs to the released stream for as long as that
    // release has not returned.
    alignas(driver_stream) static uint8_t second_buffer[4096];
    notify_log second_log;
    void *second = nullptr;
    ASSERT_EQ(create(second_buffer, sizeof second_buffer, &second_log, &second), 0);
    ASSERT_EQ(connect_to(second, second_server.port()), 0);
    // Now the first peer reads: whatever of the send is still going on
    // would continue on whichever socket holds the old value.
    SetEvent(drain);
    first_server.join();
    TCPiopb close_block = {};
    // Nothing is sent on the second stream, so whatever its server receives before this close must
    // have come from somewhere else.
    EXPECT_EQ(run(&close_block, TCPClose, second), 0);
    second_server.join();
    EXPECT_EQ(second_received.find('A'), std::string::npos)
        << std::count(second_received.begin(), second_received.end(), 'A') << " bytes of the released stream";
    EXPECT_EQ(second_received.size(), 0u);
    EXPECT_EQ(release(second), 0);

    // Joined after the first peer has read its data, so a release still waiting for the send gets
    // its chance to end.
    releaser.join();
    EXPECT_EQ(release_result.load(), 0);
    ASSERT_TRUE(wait_until([&] { return sending.calls.load() == 1; }));
    EXPECT_EQ(sending.result.load(), connectionTerminated) << "the send was cut off, not completed";
    CloseHandle(drain);
}

// A receive that still holds the record while a release runs: the release
// may close resume_event only after every such command has let go, and a
// command that finds the record released signals nothing, since a closed
// handle's value may already belong to an unrelated new object.
struct late_signal_watch {
    std::atomic<HANDLE> event{nullptr};
    // Set when the close of the watched event begins and not cleared afterwards, so it marks the
    // point from which a signal counts as late.
    std::atomic<bool> closed{false};
    std::atomic<int> signalled_after_close{0};
    std::atomic<bool> hold_receive{false};
    HANDLE receiving = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The real functions, filled in when the imports are replaced. The hooks pass their calls on
    // to these.
    BOOL(WINAPI *set_event)(HANDLE) = nullptr;
    BOOL(WINAPI *close_handle)(HANDLE) = nullptr;
    int(WSAAPI *query_socket)(SOCKET, long, u_long *) = nullptr;
} late_watch;
// The replaced imports serve the whole program, so this flag tells the receiving thread's calls
// from those of the watcher and the test.
thread_local bool is_receiving_thread = false;

BOOL WINAPI watching_set_event(HANDLE handle)
{
    // A late signal is counted but still passed on, so the driver gets the platform's real answer.
    if (handle == late_watch.event.load() && late_watch.closed.load())
        late_watch.signalled_after_close++;
    return late_watch.set_event(handle);
}

BOOL WINAPI watching_close_handle(HANDLE handle)
{
    if (handle == late_watch.event.load())
        late_watch.closed = true;
    return late_watch.close_handle(handle);
}

// Holds the receive inside the driver until the release closed the event,
// or long enough that a release which waits for it would have.
int WSAAPI holding_query_socket(SOCKET socket_value, long command, u_long *argument)
{
    // The thread is tested first, so calls from other threads do not use up the one hold.
    if (is_receiving_thread && late_watch.hold_receive.exchange(false)) {
        SetEvent(late_watch.receiving);
        // The time limit prevents a deadlock: a release that waits for this receive cannot close
        // the event until the receive returns, so the wait runs out after 500 ms and the receive
        // goes on.
        wait_until([] { return late_watch.closed.load(); }, 500);
    }
    return late_watch.query_socket(socket_value, command, argument);
}

TEST_F(DriverTest, AReceiveDuringReleaseSignalsNoClosedEvent)
{
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    test_server server([&](SOCKET, int) { WaitForSingleObject(done, 10000); });
    notify_log log;
    void *tcp_stream = nullptr;
    ASSERT_EQ(create(buffer_, sizeof buffer_, &log, &tcp_stream), 0);
    ASSERT_EQ(connect_to(tcp_stream, server.port()), 0);

    // Read from the record before the release, while the stream still holds the event.
    late_watch.event = static_cast<HANDLE>(reinterpret_cast<driver_stream *>(buffer_)->resume_event);
    // The slot is null if the program does not import the name, and import_replace would then
    // write through a null pointer.
    ASSERT_NE(import_slot("SetEvent"), nullptr);
    ASSERT_NE(import_slot("CloseHandle"), nullptr);
    ASSERT_NE(import_slot("ioctlsocket"), nullptr);
    late_watch.set_event = import_replace(import_slot("SetEvent"), watching_set_event);
    late_watch.close_handle = import_replace(import_slot("CloseHandle"), watching_close_handle);
    late_watch.query_socket = import_replace(import_slot("ioctlsocket"), holding_query_socket);
    late_watch.hold_receive = true;
    std::thread receiver([&] {
        is_receiving_thread = true;
        uint8_t bytes[16];
        uint16_t received = 0;
        // The result is left unchecked: the peer sends nothing, and the test is about which
        // handles are signalled, not about data.
        receive(tcp_stream, bytes, sizeof bytes, &received);
    });
    // The release may start only when the receive is known to be inside the driver, or the two
    // would not overlap.
    ASSERT_EQ(WaitForSingleObject(late_watch.receiving, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(release(tcp_stream), 0);
    receiver.join();
    // The receiver has been joined by now, so it cannot be inside a hook while the real functions
    // are put back.
    import_replace(import_slot("ioctlsocket"), late_watch.query_socket);
    import_replace(import_slot("CloseHandle"), late_watch.close_handle);
    import_replace(import_slot("SetEvent"), late_watch.set_event);
    EXPECT_TRUE(late_watch.closed.load()) << "the release closed the event";
    EXPECT_EQ(late_watch.signalled_after_close.load(), 0);
    late_watch.event = nullptr;
    SetEvent(done);
    CloseHandle(done);
}

}  // namespace
