// Streams end to end on the main thread: lookup, connect, sending in pieces,
// delivery to the listener, the close handshake, failures and release.
#include <gtest/gtest.h>

#include "net_test_support.h"
#include "platform/mem.h"

namespace {

const char CAPTURE_PATH[] = "c:/pagewisp.txt";

// A recording listener attached for the life of the test body.
struct attached_sink {
    attached_sink(stream *target, sink_log *log) : sink(recording_sink_attach(target, log)) {}
    ~attached_sink() { recording_sink_dispose(sink); }
    content_sink sink;
};

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handles_ = mem_live_handle_count();
        threads_ = net_worker_thread_count();
    }
    void TearDown() override
    {
        EXPECT_TRUE(pump_until([] { return stream_list == nullptr; }, 5000));
        EXPECT_EQ(driver_stream_count(), 0u);
        EXPECT_TRUE(wait_until([&] { return net_worker_thread_count() == threads_; }, 5000));
        EXPECT_EQ(mem_live_handle_count(), handles_);
    }

    stream *open_stream(const char *host, uint16_t port, const std::string &request = "")
    {
        stream *created = stream_create(test_net_context(), host, port);
        EXPECT_NE(created, nullptr);
        EXPECT_EQ(stream_write(created, reinterpret_cast<const uint8_t *>(request.data()), uint32_t(request.size())),
                  0);
        return created;
    }

    trace_recorder trace_;
    uint32_t handles_ = 0;
    int32_t threads_ = 0;
};

// Distinct bytes, so that a lost, doubled or moved piece shows.
std::string pattern(size_t count, uint32_t seed)
{
    std::string bytes(count, '\0');
    for (size_t index = 0; index < count; index++)
        bytes[index] = char((index * 131 + seed * 7 + (index >> 8)) & 0xFF);
    return bytes;
}

TEST_F(StreamTest, WritesQueueOutputAndNothingIsANoOp)
{
    stream *target = open_stream("127.0.0.1", 80);
    EXPECT_EQ(stream_write(target, reinterpret_cast<const uint8_t *>("x"), 0), 0);
    EXPECT_EQ(target->output, nullptr);
    EXPECT_EQ(target->output_length, 0u);
    EXPECT_EQ(stream_write(target, reinterpret_cast<const uint8_t *>("GET "), 4), 0);
    EXPECT_EQ(stream_write(target, reinterpret_cast<const uint8_t *>("/ HTTP/1.1"), 10), 0);
    ASSERT_NE(target->output, nullptr);
    EXPECT_EQ(target->output_length, 14u);
    EXPECT_EQ(std::string(static_cast<char *>(*target->output), 14), "GET / HTTP/1.1");
    EXPECT_EQ(stream_list, target);
    stream_release(target);
    EXPECT_EQ(stream_list, nullptr);
}

TEST_F(StreamTest, ARefusedConnectionFailsTheListenerOnce)
{
    for (bool detaches : {true, false}) {
        SCOPED_TRACE(detaches ? "listener detaches" : "listener stays attached");
        uint16_t port = closed_port();
        stream *target = open_stream("127.0.0.1", port, "GET / HTTP/1.1\r\n\r\n");
        sink_log log;
        log.detach_on_fail = detaches;
        attached_sink sink(target, &log);
        ASSERT_EQ(stream_start(target), 0);
        ASSERT_TRUE(pump_until([&] { return log.fails() > 0; }));
        EXPECT_EQ(log.events, std::vector<std::string>{"fail:10061"});
        EXPECT_TRUE(trace_.contains("stream_begin_connect(127.0.0.1," + std::to_string(port) + ")\n"));
        EXPECT_TRUE(trace_.contains("invoke TCPActiveOpen returned 0\n"));
        EXPECT_TRUE(trace_.contains("connect task failed ioResult=10061\n"));
        EXPECT_EQ(target->connect_state, STREAM_IDLE);
        // The driver stream stays until the record goes with the creator's
        // reference.
        EXPECT_EQ(target->references, 1);
        EXPECT_EQ(driver_stream_count(), 1u);
        stream_release(target);
        EXPECT_EQ(driver_stream_count(), 0u);
        EXPECT_EQ(stream_list, nullptr);
    }
}

TEST_F(StreamTest, AHostThatDoesNotResolveNeverGetsATcpStream)
{
    stream *target = open_stream("nothing.invalid", 80, "GET / HTTP/1.1\r\n\r\n");
    sink_log log;
    attached_sink sink(target, &log);
    ASSERT_EQ(stream_start(target), 0);
    ASSERT_TRUE(pump_until([&] { return log.fails() > 0; }, 30000));
    ASSERT_EQ(log.events.size(), 1u);
    int code = std::stoi(log.events[0].substr(5));
    EXPECT_GE(code, 10000) << "the resolver's Winsock code";
    EXPECT_EQ(code, target->host_info.rtnCode);
    EXPECT_TRUE(trace_.contains("resolver task failed for \"nothing.invalid\", err=" + std::to_string(code) + "\n"));
    EXPECT_FALSE(trace_.contains("stream_begin_connect"));
    EXPECT_EQ(target->tcp_stream, nullptr);
    EXPECT_EQ(driver_stream_count(), 0u);
    stream_release(target);
}

// Server side of the read cases: waits until the test lets it speak, sends
// the answer, closes its direction and reads until our close.
struct answering_server {
    explicit answering_server(std::string answer)
        : answer(std::move(answer)), server([this](SOCKET connection, int) { run(connection); })
    {
    }
    ~answering_server() { CloseHandle(go); }
    void run(SOCKET connection)
    {
        WaitForSingleObject(go, 10000);
        send_all(connection, answer);
        shutdown(connection, SD_SEND);
        closed = recv_until_close(connection, &received);
    }
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::string answer;
    std::string received;
    bool closed = false;
    test_server server;
};

// Connects and then lets the server send, holding the stream's tasks back
// until the whole answer is waiting, so the reads see all of it at once.
void connect_then_answer(stream *target, answering_server *peer)
{
    ASSERT_EQ(stream_start(target), 0);
    ASSERT_TRUE(pump_until([&] { return target->connect_state == STREAM_CONNECTED; }));
    SetEvent(peer->go);
    ASSERT_TRUE(wait_for_waiting_bytes(target, uint32_t(peer->answer.size())));
}

TEST_F(StreamTest, AnAnswerIsReadInPiecesOf4096)
{
    answering_server peer(pattern(10000, 1));
    stream *target = open_stream("127.0.0.1", peer.server.port());
    sink_log log;
    attached_sink sink(target, &log);
    connect_then_answer(target, &peer);
    ASSERT_TRUE(pump_until([&] { return log.ends() == 1; }));
    EXPECT_EQ(log.offers, (std::vector<uint32_t>{4096, 4096, 1808}));
    EXPECT_TRUE(log.data == peer.answer);
    stream_release(target);
}

TEST_F(StreamTest, AListenerIsOfferedWhatItDidNotAccept)
{
    struct accept_case {
        const char *what;
        std::vector<uint32_t> limits;
        std::vector<uint32_t> offers;
        size_t kept;
    } cases[] = {
        {"takes 100, then the rest", {100}, {300, 200}, 300},
        {"takes 100, 50, then the rest", {100, 50}, {300, 200, 150}, 300},
        // Taking nothing drops the piece instead of offering it forever.
        {"takes nothing", {0}, {300}, 0},
        {"takes 100, then nothing", {100, 0}, {300, 200}, 100},
    };
    for (const accept_case &item : cases) {
        SCOPED_TRACE(item.what);
        answering_server peer(pattern(300, 2));
        stream *target = open_stream("127.0.0.1", peer.server.port());
        sink_log log;
        log.accept_limits = item.limits;
        attached_sink sink(target, &log);
        connect_then_answer(target, &peer);
        ASSERT_TRUE(pump_until([&] { return log.ends() == 1; }));
        EXPECT_EQ(log.offers, item.offers);
        EXPECT_TRUE(log.data == peer.answer.substr(0, item.kept));
        EXPECT_EQ(log.events.back(), "end");
        stream_release(target);
    }
}

TEST_F(StreamTest, OutputGoesInPiecesAndThePeersCloseIsAnswered)
{
    const std::string request = pattern(10000, 3);
    std::string received;
    bool closed = false;
    // The peer closes only once the last piece's completion has run here,
    // so the close finds nothing in progress and the notify task answers
    // it; a close that arrives earlier is answered by that completion.
    HANDLE all_sent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    test_server server([&](SOCKET connection, int) {
        if (!recv_exactly(connection, &received, request.size()))
            return;
        WaitForSingleObject(all_sent, 10000);
        send_all(connection, "answer");
        shutdown(connection, SD_SEND);
        closed = recv_until_close(connection, &received);
    });
    stream *target = open_stream("127.0.0.1", server.port(), request);
    sink_log log;
    attached_sink sink(target, &log);
    ASSERT_EQ(stream_start(target), 0);
    // The end can reach the listener before the task that answers the
    // peer's close has run: wait for the close to be sent and done too.
    ASSERT_TRUE(pump_until([&] {
        if (trace_.contains("stream_continue_send(10000,0)....\n"))
            SetEvent(all_sent);
        return log.ends() == 1 && target->close_state.load() == 2 && !target->io_task.procedure.load();
    }));
    server.join();

    EXPECT_TRUE(received == request) << "sent intact, and nothing after it";
    EXPECT_TRUE(closed) << "our close reached the peer";
    EXPECT_EQ(log.data, "answer");
    EXPECT_EQ(log.events.back(), "end");
    EXPECT_EQ(log.ends(), 1);
    EXPECT_EQ(log.fails(), 0);
    for (const char *line : {
             "resolver task completed for \"127.0.0.1\"\n",
             "connect task complete\n",
             "stream_continue_send(0,10000)....\n",
             "send task complete, ioResult=0, length=4096,4096\n",
             "stream_continue_send(4096,5904)....\n",
             "stream_continue_send(8192,1808)....\n",
             "send task complete, ioResult=0, length=1808,1808\n",
             "stream_continue_send(10000,0)....\n",
             "stream_notify_task::rx_close!\n",
             "sending the close back...\n",
             "close task complete, ioResult=0\n",
             "have received EOF\n",
         })
        EXPECT_TRUE(trace_.contains(line)) << line;
    EXPECT_EQ(trace_.count("sending the close back...\n"), 1u);
    EXPECT_EQ(target->close_state.load(), 2);
    EXPECT_EQ(target->eof_state.load(), 2);
    stream_release(target);
    EXPECT_TRUE(trace_.contains("destroying\n"));
    CloseHandle(all_sent);
}

// Stands in for the platform's SO_ERROR on one stream's socket: under Wine
// a reset reads as a clean end, under Windows as WSAECONNRESET.
std::atomic<stream *> reset_stream{nullptr};

int reset_pending_error(uintptr_t socket_value)
{
    stream *target = reset_stream.load();
    if (target && reinterpret_cast<driver_stream *>(target->receive_area)->socket == socket_value)
        return WSAECONNRESET;
    int error = 0;
    int length = sizeof error;
    getsockopt(SOCKET(socket_value), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
    return error;
}

// Data that a termination ended did not end cleanly: the listener hears
// the failure, not the end (it knows whether anything was lost).
TEST_F(StreamTest, ATerminationFailsInsteadOfEnding)
{
    for (bool detaches : {true, false}) {
        SCOPED_TRACE(detaches ? "listener detaches" : "listener stays attached");
        HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        test_server server([&](SOCKET connection, int) {
            WaitForSingleObject(go, 10000);
            linger abortive = {1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&abortive), sizeof abortive);
        });
        stream *target = open_stream("127.0.0.1", server.port());
        reset_stream = target;
        driver_seams seams = {.pending_error = reset_pending_error, .socket_pair = nullptr};
        driver_set_seams(&seams);
        sink_log log;
        log.detach_on_fail = detaches;
        attached_sink sink(target, &log);
        ASSERT_EQ(stream_start(target), 0);
        ASSERT_TRUE(pump_until([&] { return target->connect_state == STREAM_CONNECTED; }));
        SetEvent(go);
        ASSERT_TRUE(pump_until([&] { return log.fails() > 0; }));
        driver_set_seams(nullptr);
        reset_stream = nullptr;
        EXPECT_EQ(log.events, (std::vector<std::string>{"fail:-23012"}));
        EXPECT_TRUE(trace_.contains("have received EOF\n"));
        EXPECT_FALSE(trace_.contains("sending the close back...\n")) << "nothing to answer after a termination";
        EXPECT_EQ(target->close_state.load(), 2);
        stream_release(target);
        server.join();
        CloseHandle(go);
    }
}

TEST_F(StreamTest, EachConnectionStartsTheCaptureFileAfresh)
{
    write_file(CAPTURE_PATH, "stale capture from an earlier run");
    const char *payloads[] = {"first connection's answer", "second connection's answer"};
    for (const char *payload : payloads) {
        answering_server peer(payload);
        stream *target = open_stream("127.0.0.1", peer.server.port());
        sink_log log;
        attached_sink sink(target, &log);
        connect_then_answer(target, &peer);
        ASSERT_TRUE(pump_until([&] { return log.ends() == 1; }));
        EXPECT_EQ(log.data, payload);
        stream_release(target);
    }
    // Other programs of this prefix may capture too: look for our pieces,
    // not for the whole file.
    std::string captured = read_file(CAPTURE_PATH);
    EXPECT_EQ(captured.find("stale capture"), std::string::npos) << captured;
    EXPECT_EQ(captured.find(payloads[0]), std::string::npos) << "deleted by the second connection";
    EXPECT_NE(captured.find(payloads[1]), std::string::npos) << captured;
}

// Between two pieces of one connection the file is another program's to
// read and delete, and the next piece starts it afresh.
TEST_F(StreamTest, TheCaptureFileCanBeReadAndDeletedBetweenPieces)
{
    const std::string first = "first piece of the answer;";
    const std::string second = "second piece of the answer";
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    test_server server([&](SOCKET connection, int) {
        send_all(connection, first);
        WaitForSingleObject(go, 10000);
        send_all(connection, second);
        shutdown(connection, SD_SEND);
        std::string ignored;
        recv_until_close(connection, &ignored);
    });
    stream *target = open_stream("127.0.0.1", server.port());
    sink_log log;
    attached_sink sink(target, &log);
    ASSERT_EQ(stream_start(target), 0);
    ASSERT_TRUE(pump_until([&] { return log.data == first; }));
    EXPECT_NE(read_file(CAPTURE_PATH).find(first), std::string::npos);
    EXPECT_TRUE(DeleteFileA(CAPTURE_PATH)) << GetLastError();
    EXPECT_EQ(GetFileAttributesA(CAPTURE_PATH), INVALID_FILE_ATTRIBUTES) << "the name is gone at once";

    SetEvent(go);
    ASSERT_TRUE(pump_until([&] { return log.ends() == 1; }));
    EXPECT_EQ(log.data, first + second);
    std::string captured = read_file(CAPTURE_PATH);
    EXPECT_EQ(captured.find(first), std::string::npos) << captured;
    EXPECT_NE(captured.find(second), std::string::npos) << captured;
    stream_release(target);
    server.join();
    CloseHandle(go);
}

// A peer that answers and then keeps the connection until the client ends
// it (or a long time has passed).
struct lingering_server {
    lingering_server()
        : server([this](SOCKET connection, int) {
              send_all(connection, "answer");
              closed = recv_until_close(connection, &received, 30000);
          })
    {
    }
    std::string received;
    bool closed = false;
    test_server server;
};

TEST_F(StreamTest, AConnectionStillOpenAfterTheWaitIsEndedByTheStream)
{
    lingering_server peer;
    stream *target = open_stream("127.0.0.1", peer.server.port());
    sink_log log;
    attached_sink sink(target, &log);
    ASSERT_EQ(stream_start(target), 0);
    ASSERT_TRUE(pump_until([&] { return log.data == "answer"; }));
    stream_end_within(target, 300);
    ASSERT_TRUE(pump_until([&] { return log.ends() == 1; }, 5000));
    peer.server.join();
    EXPECT_TRUE(peer.closed) << "the peer saw the connection end";
    EXPECT_EQ(trace_.count("connection still open 300 ms after the response, closing it\n"), 1u);
    EXPECT_FALSE(trace_.contains("have received EOF"));
    // Nothing more reaches the listener once the end was told.
    pump_until([] { return false; }, 300);
    EXPECT_EQ(log.events.back(), "end");
    EXPECT_EQ(log.ends(), 1);
    EXPECT_EQ(log.fails(), 0);
    stream_release(target);
}

TEST_F(StreamTest, AStreamReleasedDuringTheWaitStopsIt)
{
    lingering_server peer;
    stream *target = open_stream("127.0.0.1", peer.server.port());
    sink_log log;
    attached_sink sink(target, &log);
    ASSERT_EQ(stream_start(target), 0);
    ASSERT_TRUE(pump_until([&] { return log.data == "answer"; }));
    stream_end_within(target, 200);
    stream_release(target);
    ASSERT_EQ(stream_list, nullptr);
    // Past the wait: the timer went with the stream.
    pump_until([] { return false; }, 500);
    peer.server.join();
    EXPECT_TRUE(peer.closed);
    EXPECT_FALSE(trace_.contains("connection still open"));
    EXPECT_EQ(log.ends(), 0);
}

TEST_F(StreamTest, ReleasingBeforeTheConnectCompletesTearsTheConnectionDown)
{
    std::string received;
    DWORD waited = 0;
    test_server server([&](SOCKET connection, int) {
        DWORD start = GetTickCount();
        recv_until_close(connection, &received);
        waited = GetTickCount() - start;
    });
    stream *target = open_stream("127.0.0.1", server.port(), "GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(stream_start(target), 0);
    stream_release(target);
    ASSERT_EQ(stream_list, target) << "the pending lookup holds the record";
    ASSERT_TRUE(pump_until([] { return stream_list == nullptr; }));
    server.join();
    EXPECT_TRUE(trace_.contains("connect task complete\n"));
    EXPECT_FALSE(trace_.contains("stream_continue_send")) << "nobody wanted the connection: nothing is sent";
    EXPECT_TRUE(trace_.contains("destroying\n"));
    EXPECT_EQ(received, "");
    EXPECT_LT(waited, 5000u) << "the peer saw the connection end";
}

// However fast the data comes, one stream_poll call does a bounded amount of
// work and returns, so the message loop answers the user between calls; the
// rest follows in later calls, intact and in order.
TEST_F(StreamTest, OnePollReturnsWhileDataKeepsArriving)
{
    answering_server peer(pattern(8 << 20, 4));
    stream *target = open_stream("127.0.0.1", peer.server.port());
    sink_log log;
    attached_sink sink(target, &log);
    ASSERT_EQ(stream_start(target), 0);
    ASSERT_TRUE(pump_until([&] { return target->connect_state == STREAM_CONNECTED; }));
    SetEvent(peer.go);
    ASSERT_TRUE(wait_for_waiting_bytes(target, 65535));
    ASSERT_TRUE(wait_until([&] { return target->notify_task.procedure.load() != nullptr; }));
    stream_poll();
    EXPECT_GT(log.data.size(), 0u) << "the poll ran the notify task";
    EXPECT_LT(log.data.size(), peer.answer.size() / 4) << "one poll read much of the transfer";
    EXPECT_EQ(log.ends(), 0);
    ASSERT_TRUE(pump_until([&] { return log.ends() == 1; }, 120000));
    EXPECT_TRUE(log.data == peer.answer) << log.data.size() << " of " << peer.answer.size() << " bytes";
    EXPECT_EQ(log.events.back(), "end");
    EXPECT_EQ(log.fails(), 0);
    stream_release(target);
}

// A dialog box (as are Enter URL, About and Open), an open menu or a window
// being moved runs a message loop of its own that never calls stream_poll
// and drops thread messages. A load that starts and ends while one is open
// still runs to its end.
struct modal_load {
    stream *target;
    sink_log *log;
    DWORD started;
};

INT_PTR CALLBACK modal_load_proc(HWND dialog, UINT message, WPARAM, LPARAM lparam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        modal_load *load = reinterpret_cast<modal_load *>(lparam);
        load->started = GetTickCount();
        EXPECT_EQ(stream_start(load->target), 0);
        SetTimer(dialog, 1, 20, nullptr);
        return TRUE;
    }
    if (message == WM_TIMER) {
        modal_load *load = reinterpret_cast<modal_load *>(GetWindowLongPtrA(dialog, DWLP_USER));
        bool over = load->log->ends() + load->log->fails() > 0;
        if (over || GetTickCount() - load->started > 10000)
            EndDialog(dialog, over ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

TEST_F(StreamTest, ALoadRunsToItsEndWhileAModalDialogIsOpen)
{
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    std::string received;
    test_server server([&](SOCKET connection, int) {
        if (!recv_exactly(connection, &received, request.size()))
            return;
        send_all(connection, pattern(20000, 5));
        shutdown(connection, SD_SEND);
        recv_until_close(connection, &received);
    });
    stream *target = open_stream("127.0.0.1", server.port(), request);
    sink_log log;
    attached_sink sink(target, &log);
    modal_load load = {target, &log, 0};
#pragma pack(push, 2)
    struct {
        DLGTEMPLATE header;
        WORD menu, window_class, title;
    } dialog_template = {};
#pragma pack(pop)
    dialog_template.header.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    dialog_template.header.cx = 100;
    dialog_template.header.cy = 50;
    INT_PTR ended = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), &dialog_template.header, nullptr,
                                            modal_load_proc, reinterpret_cast<LPARAM>(&load));
    EXPECT_EQ(ended, 1) << "the load did not end while the dialog was open";
    EXPECT_EQ(received, request);
    EXPECT_TRUE(log.data == pattern(20000, 5)) << log.data.size() << " bytes";
    EXPECT_EQ(log.events.back(), "end");
    stream_release(target);
    server.join();
}

}  // namespace
