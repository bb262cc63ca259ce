// Many streams at once: 64 connections, each receiving 1 MB of its own
// pattern, all delivered intact and in order; then 64 more, and the program
// is closed while they transfer. Afterwards nothing of the network layer
// remains: no stream record, driver stream, worker thread, socket
// descriptor or memory handle.
#include <gtest/gtest.h>

#include "net_test_support.h"
#include "platform/mem.h"

namespace {

enum { STREAMS = 64, ANSWER_SIZE = 1 << 20 };

uint8_t pattern_byte(uint32_t offset, uint32_t seed)
{
    return uint8_t((offset * 131u + seed * 7u + (offset >> 8)) & 0xFF);
}

// A listener that checks every byte against the pattern as it arrives, so
// that a lost, doubled, reordered or crossed piece shows without keeping
// 64 MB around.
struct checking_sink {
    const content_sink_ops *ops;
    uint32_t seed;
    uint32_t received;
    int64_t first_mismatch;  // -1 while every byte matched
    int ends;
    int fails;
};

checking_sink *checker(content_sink sink)
{
    return static_cast<checking_sink *>(*sink);
}

uint32_t checking_write(content_sink sink, const uint8_t *bytes, uint32_t count)
{
    checking_sink *check = checker(sink);
    for (uint32_t index = 0; index < count; index++) {
        if (check->first_mismatch < 0 && bytes[index] != pattern_byte(check->received + index, check->seed))
            check->first_mismatch = int64_t(check->received) + index;
    }
    check->received += count;
    return count;
}

void checking_end(content_sink sink)
{
    checker(sink)->ends++;
}

void checking_fail(content_sink sink, int32_t)
{
    checker(sink)->fails++;
}

void checking_release(content_sink)
{
}

const content_sink_ops checking_ops = {
    .write = checking_write,
    .end = checking_end,
    .fail = checking_fail,
    .release = checking_release,
};

// Each connection first names its pattern with four bytes, then gets 1 MB
// of it, then the server closes and waits for our close.
void serve_pattern(SOCKET connection, int)
{
    std::string name;
    if (!recv_exactly(connection, &name, 4, 60000))
        return;
    uint32_t seed = uint8_t(name[0]) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16 |
                    uint32_t(uint8_t(name[3])) << 24;
    std::string answer(ANSWER_SIZE, '\0');
    for (uint32_t offset = 0; offset < ANSWER_SIZE; offset++)
        answer[offset] = char(pattern_byte(offset, seed));
    send_all(connection, answer);
    shutdown(connection, SD_SEND);
    std::string rest;
    recv_until_close(connection, &rest, 60000);
}

// Creates and starts the given number of streams, each with a checking
// listener.
std::vector<stream *> start_streams(int count, uint16_t port, std::vector<content_sink> *sinks)
{
    std::vector<stream *> streams;
    for (int index = 0; index < count; index++) {
        stream *target = stream_create(test_net_context(), "127.0.0.1", port);
        uint32_t seed = uint32_t(index) * 2654435761u;
        uint8_t name[4] = {uint8_t(seed), uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24)};
        stream_write(target, name, sizeof name);
        content_sink sink = mem_new_handle(sizeof(checking_sink));
        *checker(sink) = {&checking_ops, seed, 0, -1, 0, 0};
        target->listener = sink;
        sinks->push_back(sink);
        streams.push_back(target);
    }
    for (stream *target : streams)
        EXPECT_EQ(stream_start(target), 0);
    return streams;
}

// Runs the given number of streams to completion; false when they did not
// all end in time.
bool run_streams(int count, std::vector<content_sink> *sinks)
{
    test_server server(serve_pattern, count);
    std::vector<stream *> streams = start_streams(count, server.port(), sinks);
    bool ended = pump_until(
        [&] {
            for (content_sink sink : *sinks)
                if (checker(sink)->ends + checker(sink)->fails == 0)
                    return false;
            return true;
        },
        600000);
    for (stream *target : streams) {
        target->listener = nullptr;
        stream_release(target);
    }
    // Our closes still travel; the server waits for each of them.
    pump_until([] { return stream_list == nullptr; }, 60000);
    server.join();
    return ended;
}

void dispose_sinks(std::vector<content_sink> *sinks)
{
    for (content_sink sink : *sinks)
        mem_dispose_handle(sink);
    sinks->clear();
}

uint64_t total_received(const std::vector<content_sink> &sinks)
{
    uint64_t total = 0;
    for (content_sink sink : sinks)
        total += checker(sink)->received;
    return total;
}

// The program's close as the user asks for it: a close request comes in
// while the loop is busy with the transfers; the windows let go of their
// streams and the network shuts down.
struct closing_program {
    std::vector<stream *> *streams;
    std::vector<content_sink> *sinks;
    uint64_t received_at_close = 0;
    int ended_at_close = 0;
    DWORD asked_at = 0;
    DWORD handled_at = 0;
    DWORD released_at = 0;
    DWORD closed_at = 0;
    bool shut_down = false;
};

LRESULT CALLBACK closing_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_CLOSE)
        return DefWindowProcA(window, message, wparam, lparam);
    closing_program *program = reinterpret_cast<closing_program *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    program->handled_at = GetTickCount();
    program->received_at_close = total_received(*program->sinks);
    for (content_sink sink : *program->sinks)
        program->ended_at_close += checker(sink)->ends;
    for (stream *target : *program->streams)
        stream_release(target);
    program->streams->clear();
    program->released_at = GetTickCount();
    program->shut_down = net_shutdown(NET_SHUTDOWN_LIMIT_MS);
    program->closed_at = GetTickCount();
    DestroyWindow(window);
    return 0;
}

HWND create_closing_window(closing_program *program)
{
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = closing_window_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "closing_program";
    RegisterClassA(&window_class);
    HWND window = CreateWindowExA(0, window_class.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(program));
    return window;
}


TEST(StreamLoadTest, SixtyFourStreamsOfOneMegabyteEachLeaveNothingBehind)
{
    // One stream first, so that what the platform sets up once for
    // sockets, threads and the capture file is in the baseline.
    std::vector<content_sink> sinks;
    ASSERT_TRUE(run_streams(1, &sinks));
    dispose_sinks(&sinks);
    ASSERT_TRUE(wait_until([] { return net_worker_thread_count() == 0; }));
    const int descriptors = descriptor_count();
    const uint32_t handles = mem_live_handle_count();
    ASSERT_GT(descriptors, 0);

    EXPECT_TRUE(run_streams(STREAMS, &sinks));
    ASSERT_EQ(sinks.size(), size_t(STREAMS));
    for (int index = 0; index < STREAMS; index++) {
        const checking_sink *check = checker(sinks[size_t(index)]);
        EXPECT_EQ(check->received, uint32_t(ANSWER_SIZE)) << "stream " << index;
        EXPECT_EQ(check->first_mismatch, -1) << "stream " << index;
        EXPECT_EQ(check->ends, 1) << "stream " << index;
        EXPECT_EQ(check->fails, 0) << "stream " << index;
    }
    dispose_sinks(&sinks);

    EXPECT_EQ(stream_list, nullptr);
    EXPECT_EQ(driver_stream_count(), 0u);
    EXPECT_TRUE(wait_until([] { return net_worker_thread_count() == 0; })) << net_worker_thread_count();
    // Wine's own services may still let go of some after the baseline:
    // fewer is no leak.
    EXPECT_TRUE(wait_until([&] { return descriptor_count() <= descriptors; }))
        << descriptor_count() << " descriptors, " << descriptors << " before";
    EXPECT_EQ(mem_live_handle_count(), handles);

    {
        SCOPED_TRACE("closed mid-transfer");
        test_server server(serve_pattern, STREAMS);
        std::vector<stream *> streams = start_streams(STREAMS, server.port(), &sinks);
        closing_program program;
        program.streams = &streams;
        program.sinks = &sinks;
        HWND window = create_closing_window(&program);
        const uint64_t all = uint64_t(STREAMS) * ANSWER_SIZE;
        ASSERT_TRUE(pump_until([&] { return total_received(sinks) >= all / 8; }, 120000));
        std::thread user([&] {
            program.asked_at = GetTickCount();
            PostMessageA(window, WM_CLOSE, 0, 0);
        });
        EXPECT_TRUE(pump_until([&] { return program.closed_at != 0; }, 60000));
        user.join();
        EXPECT_TRUE(program.shut_down);
        DWORD spent = program.closed_at - program.asked_at;
        // How long it took is a figure to read, not a bound to test: a
        // machine busy with other work takes longer.
        EXPECT_LT(program.received_at_close, all) << "the transfers were still running";
        printf("closed mid-transfer: %lu ms from the close request to the network's end (handled after %lu ms, "
               "%lu ms releasing the streams); by then %llu of %llu bytes received, %d of %d streams ended\n",
               static_cast<unsigned long>(spent), static_cast<unsigned long>(program.handled_at - program.asked_at),
               static_cast<unsigned long>(program.released_at - program.handled_at), static_cast<unsigned long long>(program.received_at_close),
               static_cast<unsigned long long>(all), program.ended_at_close, int(STREAMS));
        for (content_sink sink : sinks)
            EXPECT_EQ(checker(sink)->first_mismatch, -1);
        server.join();
        dispose_sinks(&sinks);
    }
    EXPECT_EQ(stream_list, nullptr);
    EXPECT_EQ(driver_stream_count(), 0u);
    EXPECT_EQ(net_worker_thread_count(), 0);
    EXPECT_TRUE(wait_until([&] { return descriptor_count() <= descriptors; }))
        << descriptor_count() << " descriptors, " << descriptors << " before";
    EXPECT_EQ(mem_live_handle_count(), handles);
    DeleteFileA("c:/pagewisp.txt");
}

}  // namespace
