// Recording sink and view for the response tests.
#include "http_test_support.h"

#include "platform/mem.h"

#ifdef _WIN32
#include "view/view.h"
#endif

namespace http_test {

namespace {

// Supplies the test doubles a response talks to and pushes bytes into the response. Either double
// is a handle whose block points at a log that the caller provides, so that log must outlive it.
// The sink is reached through its ops table and the view through its message handler, and both
// leave their traces in the logs. A test creates the doubles, hands them to queued_response and
// then calls feed, which consults the sink's log to know when to stop.
struct recording_sink {
    const content_sink_ops *ops;
    sink_log *log;
};

sink_log *log_of(content_sink sink)
{
    return static_cast<recording_sink *>(*sink)->log;
}

uint32_t sink_write(content_sink sink, const uint8_t *bytes, uint32_t count)
{
    sink_log *log = log_of(sink);
    log->body.append(reinterpret_cast<const char *>(bytes), count);
    log->writes.push_back(count);
    return count;
}

void sink_end(content_sink sink)
{
    log_of(sink)->ends++;
}

void sink_fail(content_sink sink, int32_t code)
{
    sink_log *log = log_of(sink);
    log->fails++;
    log->fail_code = code;
    // The pointer is cleared before the release, so a second failure cannot release the same
    // response again. With downstream set to null first, the release has no sink left to reach
    // while that sink is still inside this call.
    if (log->release_on_fail) {
        http_response response = log->release_on_fail;
        log->release_on_fail = nullptr;
        http_fields(response)->downstream = nullptr;
        http_response_release(response);
    }
}

void sink_release(content_sink sink)
{
    mem_dispose_handle(sink);
}

const content_sink_ops recording_sink_ops = {
    .write = sink_write,
    .end = sink_end,
    .fail = sink_fail,
    .release = sink_release,
};

void record_message(view_log *log, int16_t message, intptr_t a)
{
    if (message >= vm_load_started && message <= vm_load_finished)
        log->push_back({message, a});
}

#ifdef _WIN32

struct recording_view {
    // The view_record comes first, so the same block can be read as a plain view and as a
    // recording_view.
    view_record common;
    view_log *log;
};

intptr_t recording_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    record_message(static_cast<recording_view *>(*target)->log, message, a);
    return view_default_proc(target, message, a, b);
}

#else

// Native builds have no view toolkit: the response's view_send lands here
// and the block holds just the log.
struct recording_view {
    view_log *log;
};

#endif

}  // namespace

#ifndef _WIN32
}  // namespace http_test

intptr_t view_send(mem_handle target, int16_t message, intptr_t a, intptr_t)
{
    http_test::record_message(static_cast<http_test::recording_view *>(*target)->log, message, a);
    return 0;
}

namespace http_test {
#endif

content_sink recording_sink_create(sink_log *log)
{
    content_sink sink = mem_new_handle(sizeof(recording_sink));
    *static_cast<recording_sink *>(*sink) = recording_sink{&recording_sink_ops, log};
    return sink;
}

void recording_sink_dispose(content_sink sink)
{
    mem_dispose_handle(sink);
}

mem_handle recording_view_create(view_log *log)
{
#ifdef _WIN32
    view created = view_create(nullptr, sizeof(recording_view), recording_view_proc);
    static_cast<recording_view *>(*created)->log = log;
    return created;
#else
    mem_handle created = mem_new_handle(sizeof(recording_view));
    static_cast<recording_view *>(*created)->log = log;
    return created;
#endif
}

void recording_view_release(mem_handle target)
{
#ifdef _WIN32
    view_release(target);
#else
    mem_dispose_handle(target);
#endif
}

http_response queued_response(content_sink downstream, mem_handle view)
{
    http_response response = http_response_create(nullptr, downstream, view);
    http_fields(response)->state = HTTP_REQUEST_QUEUED;
    return response;
}

uint32_t feed(http_response response, const std::string &bytes, bool byte_by_byte, const sink_log *log)
{
    const uint8_t *data = reinterpret_cast<const uint8_t *>(bytes.data());
    uint32_t total = uint32_t(bytes.size());
    // For empty input the step is 0, which does no harm because the loop is not entered.
    uint32_t piece = byte_by_byte ? 1 : total;
    uint32_t accepted = 0;
    for (uint32_t at = 0; at < total; at += piece) {
        if (log && log->fails)
            break;
        uint32_t count = total - at < piece ? total - at : piece;
        uint32_t done = 0;
        while (done < count) {
            // After a partial write the rest is offered again: if 4 of 10 bytes are taken, the
            // next call gets the 6 bytes from offset 4.
            uint32_t taken = http_response_write(response, data + at + done, count - done);
            done += taken;
            if (taken == 0 || (log && log->fails))
                break;  // the stream drops what the listener refuses
        }
        // A refused single byte adds 0 here and the loop moves on to the next one.
        accepted += done;
    }
    return accepted;
}

}  // namespace http_test
