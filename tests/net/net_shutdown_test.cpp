// The program's end with network work still in flight: once the windows let
// go of their streams, net_shutdown stops what can be stopped and waits for
// the rest, so that Winsock cleanup, the lock's deletion and the leak check
// find no stream record, driver stream or worker thread left.
#include <gtest/gtest.h>

#include <memory>

#include "net_test_support.h"
#include "platform/mem.h"

namespace {

// What the test set up to keep the work in flight, undone afterwards.
struct blocking_peer {
    SOCKET listener = INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;
    std::unique_ptr<full_listener> full;
    ~blocking_peer()
    {
        if (accepted != INVALID_SOCKET)
            closesocket(accepted);
        if (listener != INVALID_SOCKET)
            closesocket(listener);
    }
};

const char REQUEST[] = "GET / HTTP/1.1\r\n\r\n";

stream *start_stream(uint16_t port, const uint8_t *bytes, uint32_t count)
{
    stream *target = stream_create(test_net_context(), "127.0.0.1", port);
    EXPECT_EQ(stream_write(target, bytes, count), 0);
    EXPECT_EQ(stream_start(target), 0);
    return target;
}

// 64 streams whose lookups are still under way.
std::vector<stream *> lookups_in_flight(blocking_peer *peer)
{
    uint16_t port = 0;
    peer->listener = listen_on_loopback(SOMAXCONN, &port);
    std::vector<stream *> streams;
    for (int index = 0; index < 64; index++)
        streams.push_back(start_stream(port, reinterpret_cast<const uint8_t *>(REQUEST), sizeof REQUEST - 1));
    return streams;
}

// A connect to a listener whose accept queue is full.
std::vector<stream *> connect_in_flight(blocking_peer *peer)
{
    peer->full.reset(new full_listener());
    stream *target =
        start_stream(peer->full->port(), reinterpret_cast<const uint8_t *>(REQUEST), sizeof REQUEST - 1);
    EXPECT_TRUE(pump_until([&] { return target->connect_state == STREAM_CONNECTING; }));
    // Still connecting a while later: the request was dropped.
    EXPECT_FALSE(pump_until([&] { return target->connect_state != STREAM_CONNECTING; }, 300));
    return {target};
}

// A send piece blocked: the peer accepts and never reads.
std::vector<stream *> send_in_flight(blocking_peer *peer)
{
    uint16_t port = 0;
    peer->listener = listen_on_loopback(4, &port);
    std::vector<uint8_t> output(32 << 20, 'x');
    stream *target = start_stream(port, output.data(), uint32_t(output.size()));
    SOCKET &accepted = peer->accepted;
    EXPECT_TRUE(pump_until([&] {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(peer->listener, &readable);
        timeval no_wait = {0, 0};
        if (select(0, &readable, nullptr, nullptr, &no_wait) > 0)
            accepted = accept(peer->listener, nullptr, nullptr);
        return accepted != INVALID_SOCKET;
    }));
    // The pieces stop going out once the buffers are full.
    uint32_t last_sent = ~0u;
    DWORD since = GetTickCount();
    EXPECT_TRUE(pump_until(
        [&] {
            if (target->sent != last_sent || !target->io_task.procedure.load()) {
                last_sent = target->sent;
                since = GetTickCount();
            }
            return GetTickCount() - since > 300;
        },
        20000));
    return {target};
}

TEST(NetShutdownTest, WorkInFlightEndsBeforeTheNetworkIsTornDown)
{
    struct shutdown_case {
        const char *what;
        std::vector<stream *> (*start)(blocking_peer *peer);
    } cases[] = {
        {"lookups", lookups_in_flight},
        {"connect", connect_in_flight},
        {"send", send_in_flight},
    };
    for (const shutdown_case &item : cases) {
        SCOPED_TRACE(item.what);
        const uint32_t handles = mem_live_handle_count();
        trace_recorder trace;
        blocking_peer peer;
        std::vector<stream *> streams = item.start(&peer);
        // The windows close: every owner lets go of its stream.
        for (stream *target : streams)
            stream_release(target);
        ASSERT_NE(stream_list, nullptr) << "the work in flight holds its streams";

        DWORD start = GetTickCount();
        EXPECT_TRUE(net_shutdown(NET_SHUTDOWN_LIMIT_MS));
        DWORD spent = GetTickCount() - start;
        printf("%s: shutdown took %lu ms\n", item.what, static_cast<unsigned long>(spent));
        EXPECT_EQ(stream_list, nullptr);
        EXPECT_EQ(driver_stream_count(), 0u);
        EXPECT_EQ(net_worker_thread_count(), 0);
        EXPECT_EQ(mem_live_handle_count(), handles);
        EXPECT_FALSE(trace.contains("network shutdown:"));
        // Opened again for the next case, as a new run of the program would.
        net_context_open(nullptr);
    }
    DeleteFileA("c:/pagewisp.txt");
}

}  // namespace
