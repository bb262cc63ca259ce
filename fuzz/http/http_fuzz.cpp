// Feeds a response to http_response_write twice, once whole and once in
// pieces whose sizes come from the input's first two bytes
// (http_fuzz_pieces.h), each time with a
// recording downstream and progress view, then ends it. The framing must
// not depend on where the pieces break: both runs must pass on the same
// body and agree on failure, and every response must finish its progress
// exactly once.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "http/http_response.h"
#include "http_fuzz_pieces.h"
#include "platform/content_sink.h"
#include "platform/mem.h"

namespace {

struct record {
    std::string body;
    int ends = 0;
    int fails = 0;
    int finishes = 0;
    int starts = 0;
    http_response response = nullptr;  // released by the first failure
};

struct recorder_block {
    const content_sink_ops *ops;
    record *log;
};

record *log_of(mem_handle block)
{
    return static_cast<recorder_block *>(*block)->log;
}

uint32_t record_write(content_sink sink, const uint8_t *bytes, uint32_t count)
{
    if (count == 0)
        abort();  // callers never pass empty writes
    log_of(sink)->body.append(reinterpret_cast<const char *>(bytes), count);
    return count;
}

void record_end(content_sink sink)
{
    log_of(sink)->ends++;
}

void record_fail(content_sink sink, int32_t)
{
    record *log = log_of(sink);
    log->fails++;
    if (log->response) {
        http_response response = log->response;
        log->response = nullptr;
        http_fields(response)->downstream = nullptr;
        http_response_release(response);
    }
}

void record_release(content_sink sink)
{
    mem_dispose_handle(sink);
}

const content_sink_ops recorder_ops = {
    .write = record_write,
    .end = record_end,
    .fail = record_fail,
    .release = record_release,
};

// Feeds the input in pieces; the stream offers refused bytes again and
// drops them when none is taken. Stops once the response is gone.
// Feeds the response whole when pieces is null.
void run(const uint8_t *data, size_t size, http_fuzz_pieces *pieces, record *log)
{
    mem_handle sink = mem_new_handle(sizeof(recorder_block));
    *static_cast<recorder_block *>(*sink) = recorder_block{&recorder_ops, log};
    mem_handle view = mem_new_handle(sizeof(record *));
    *static_cast<record **>(*view) = log;

    http_response response = http_response_create(nullptr, sink, view);
    http_fields(response)->state = HTTP_REQUEST_QUEUED;
    log->response = response;

    size_t at = 0;
    while (at < size && log->response) {
        size_t piece = pieces ? pieces->next(size - at) : size - at;
        size_t done = 0;
        while (done < piece && log->response) {
            uint32_t taken = http_response_write(response, data + at + done, uint32_t(piece - done));
            if (taken > piece - done)
                abort();
            if (taken == 0)
                break;
            done += taken;
        }
        at += piece;
    }
    if (log->response) {
        http_response_end(response);  // a body cut short fails, which releases the response
        if (log->response) {
            log->response = nullptr;
            http_response_release(response);
        }
    }
    if (log->starts != 1 || log->finishes != 1 || log->ends + log->fails != 1)
        abort();
    mem_dispose_handle(view);
    mem_dispose_handle(sink);
}

}  // namespace

// The fuzz build has no view toolkit: progress messages land here.
intptr_t view_send(mem_handle target, int16_t message, intptr_t, intptr_t)
{
    record *log = *static_cast<record **>(*target);
    if (message == vm_load_started)
        log->starts++;
    if (message == vm_load_finished)
        log->finishes++;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HTTP_FUZZ_HEADER)
        return 0;
    http_fuzz_pieces pieces(data);
    record whole, cut;
    run(data + HTTP_FUZZ_HEADER, size - HTTP_FUZZ_HEADER, nullptr, &whole);
    run(data + HTTP_FUZZ_HEADER, size - HTTP_FUZZ_HEADER, &pieces, &cut);
    if (whole.body != cut.body || whole.fails != cut.fails)
        abort();
    if (mem_live_handle_count() != 0)
        abort();
    return 0;
}
