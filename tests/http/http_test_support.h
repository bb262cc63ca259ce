// Recording stand-ins for the two parties a response talks to: a
// downstream content sink that keeps what it is given, and a view that logs
// the load progress messages. They are built on the real view toolkit under
// Windows and on a minimal block of their own in native builds.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "http/http_response.h"
#include "platform/content_sink.h"

namespace http_test {

struct sink_log {
    std::string body;
    std::vector<uint32_t> writes;  // size of each write
    int ends = 0;
    int fails = 0;
    int32_t fail_code = 0;
    // When set, a failure releases this response, as a document does.
    http_response release_on_fail = nullptr;
};

content_sink recording_sink_create(sink_log *log);
void recording_sink_dispose(content_sink sink);

// (message, first argument) for messages 34 to 37.
typedef std::vector<std::pair<int, intptr_t>> view_log;

mem_handle recording_view_create(view_log *log);
void recording_view_release(mem_handle view);

// A response as a fetch leaves it once the request is queued, with no stream.
http_response queued_response(content_sink downstream, mem_handle view);

// Feeds the bytes in one write, or one byte per write, as the stream would:
// bytes a write refuses are offered again, and dropped when none is taken.
// Stops once the downstream has seen a failure (the response may be gone).
// Returns the number accepted in total.
uint32_t feed(http_response response, const std::string &bytes, bool byte_by_byte, const sink_log *log = nullptr);

}  // namespace http_test
