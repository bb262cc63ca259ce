// The response's text area and the state machine behind its content sink
// operations: collect the status line and headers, have them parsed, then
// remove the body framing (Content-Length, chunked coding, or none) and pass
// the body on to the downstream sink while reporting progress.
//
// state (http_response_record.state):
//   0 created        -> 1 by http_response_send (the request is queued)
//   1 request queued -> 2 on the first byte (http_response_write)
//   2 headers        -> 3 once the text ends with CR LF CR LF
//   3 body           -> 5 when a Content-Length body is complete (at once
//                      for Content-Length 0)
//                    -> 4 after the last chunk of a chunked body
//                    (a body with neither stays in 3 until the data ends)
//   4 trailer        -> 5 once the text ends with CR LF CR LF again
//   5 complete: nothing more is accepted.
// A response that cannot be read as sent (header text over the 16-bit
// limit, a chunk size that is not hexadecimal or is over 32 bits) goes to 5
// and is failed downstream. So is an answer that the end of data cuts
// short: before its header block ended (states 1 and 2), or short of what
// its framing announced (state 3 with a Content-Length not yet reached, or
// before the last chunk); a close-delimited body ends with the data. A failed response is cut off from its downstream, which hears
// nothing more of it.
//
// chunk_state, while chunked is 1 (all in state 3):
//   1 first size digit -> 5 on a hexadecimal digit; any other byte fails
//     the response, since a size line begins with its size
//   5 more size digits -> 2 on the first byte that is not one
//   2 rest of the size line -> 3 at its line feed, or, for size 0, chunked
//     off and state 4
//   3 chunk data -> 4 when chunk_size reaches 0
//   4 line end after the data -> 1 at its line feed
#include "http/http_response.h"

#include "http/http_stream.h"
#include "platform/cstr.h"
#include "platform/debug.h"
#include "platform/trace.h"

namespace {

// Value of each byte as a hexadecimal digit, 0xFF for any other byte.
struct hex_table {
    uint8_t values[256];
    constexpr hex_table() : values()
    {
        for (int c = 0; c < 256; c++)
            values[c] = 0xFF;
        for (int c = '0'; c <= '9'; c++)
            values[c] = uint8_t(c - '0');
        for (int c = 'A'; c <= 'F'; c++)
            values[c] = uint8_t(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; c++)
            values[c] = uint8_t(c - 'a' + 10);
    }
};

constexpr hex_table hex_digits;

void finish_progress(http_response response)
{
    http_response_record *fields = http_fields(response);
    mem_handle load_view = fields->load_view;
    if (!load_view)
        return;
    fields->load_view = nullptr;
    view_send(load_view, vm_load_finished, 0, 0);
}

void deliver_body(http_response response, const uint8_t *bytes, uint32_t count)
{
    http_response_record *fields = http_fields(response);
    fields->body_received += count;
    fields->deliveries += 1;
    if (fields->downstream)
        content_sink_write(fields->downstream, bytes, count);
    fields = http_fields(response);
    if (fields->load_view) {
        uint32_t progress = fields->has_content_length ? fields->body_received : fields->deliveries;
        view_send(fields->load_view, vm_load_progress, intptr_t(progress), 0);
    }
}

bool text_ends_block(const http_response_record *fields)
{
    if (fields->text_length < 4)
        return false;
    const uint8_t *end = http_text(fields) + fields->text_length - 4;
    return end[0] == '\r' && end[1] == '\n' && end[2] == '\r' && end[3] == '\n';
}

// One step of the chunk decoder over the bytes at hand. Returns the number
// of bytes taken; sets *failure to the trace line when the size cannot be
// read (it is not hexadecimal, or it does not fit 32 bits).
uint32_t chunked_step(http_response response, const uint8_t *bytes, uint32_t count, const char **failure)
{
    http_response_record *fields = http_fields(response);
    switch (fields->chunk_state) {
    case HTTP_CHUNK_SIZE:
        // "zz" or "-5" would otherwise read as size 0, the last chunk, and
        // pass a damaged body off as complete.
        if (hex_digits.values[bytes[0]] == 0xFF) {
            *failure = "http chunk size is not hexadecimal, response failed\n";
            return 1;
        }
        fields->chunk_size = hex_digits.values[bytes[0]];
        fields->chunk_state = HTTP_CHUNK_SIZE_DIGITS;
        return 1;
    case HTTP_CHUNK_SIZE_DIGITS: {
        uint8_t value = hex_digits.values[bytes[0]];
        if (value == 0xFF) {
            fields->chunk_state = HTTP_CHUNK_SIZE_LINE;
        } else if (fields->chunk_size > (UINT32_MAX >> 4)) {
            *failure = "http chunk size over 32 bits, response failed\n";
        } else {
            fields->chunk_size = fields->chunk_size * 16 + value;
        }
        return 1;
    }
    case HTTP_CHUNK_SIZE_LINE:
        if (bytes[0] == '\n') {
            if (fields->chunk_size != 0) {
                fields->chunk_state = HTTP_CHUNK_DATA;
            } else {
                fields->chunk_state = HTTP_CHUNK_DONE;
                fields->chunked = 0;
                fields->state = HTTP_READING_TRAILER;
            }
        }
        return 1;
    case HTTP_CHUNK_DATA: {
        if (fields->chunk_size == 0) {
            debug_break();
            fields->chunk_state = HTTP_CHUNK_DATA_END;
            return 0;
        }
        uint32_t taken = count < fields->chunk_size ? count : fields->chunk_size;
        fields->chunk_size -= taken;
        if (fields->chunk_size == 0)
            fields->chunk_state = HTTP_CHUNK_DATA_END;
        deliver_body(response, bytes, taken);
        return taken;
    }
    case HTTP_CHUNK_DATA_END:
        if (bytes[0] == '\n')
            fields->chunk_state = HTTP_CHUNK_SIZE;
        return 1;
    default:
        // chunked set without a chunk state: no header does that.
        debug_break();
        fields->chunked = 0;
        return 0;
    }
}

// Passes a failure on and cuts the response off from its downstream, so
// that a later end or failure of the connection is not passed on as well.
void fail_downstream(http_response response, int32_t code)
{
    http_response_record *fields = http_fields(response);
    content_sink downstream = fields->downstream;
    fields->downstream = nullptr;
    if (downstream)
        content_sink_fail(downstream, code);  // may release the response
}

void end_downstream(http_response response)
{
    finish_progress(response);
    content_sink downstream = http_fields(response)->downstream;
    if (downstream)
        content_sink_end(downstream);
}

// The framing has seen the whole body: every byte of a Content-Length, or
// the last chunk (the trailer may still be owed).
bool body_complete(const http_response_record *fields)
{
    if (fields->state == HTTP_READING_TRAILER || fields->state == HTTP_COMPLETE)
        return true;
    return fields->state == HTTP_READING_BODY && !fields->chunked && fields->has_content_length &&
           fields->body_received >= fields->content_length;
}

// The data ended before what the answer owes: its header block (no answer
// at all, or headers that never ended), or the body its framing announced.
// A body without framing ends with the data.
bool answer_cut_short(const http_response_record *fields)
{
    if (fields->state == HTTP_REQUEST_QUEUED || fields->state == HTTP_READING_HEADERS)
        return true;
    return fields->state == HTTP_READING_BODY && (fields->chunked || fields->has_content_length) &&
           !body_complete(fields);
}

}  // namespace

int16_t http_response_append(http_response response, const void *bytes, uint32_t count)
{
    if (!response || !bytes || count == 0)
        return 0;
    uint32_t used = uint32_t(sizeof(http_response_record)) + http_fields(response)->text_length;
    if (count > UINT32_MAX - used)
        return -1;
    uint32_t needed = used + count;
    if (mem_handle_size(response) < needed) {
        // Headers often arrive a few bytes at a time: grow with room to
        // spare so that appending stays linear.
        uint32_t room = needed / 2 < UINT32_MAX - needed ? needed + needed / 2 : UINT32_MAX;
        mem_set_handle_size(response, room);
        if (mem_handle_size(response) < room || !*response) {
            mem_set_handle_size(response, needed);
            if (mem_handle_size(response) < needed || !*response)
                return -1;
        }
    }
    http_response_record *fields = http_fields(response);
    mem_copy(bytes, http_text(fields) + fields->text_length, count);
    fields->text_length += count;
    return 0;
}

int16_t http_response_append_text(http_response response, const char *text)
{
    if (!text)
        return -1;
    return http_response_append(response, text, cstr_length(text));
}

char *http_response_copy_text(http_response response, http_range range)
{
    if (!response || range.length == 0)
        return nullptr;
    http_response_record *fields = http_fields(response);
    if (uint32_t(range.offset) + range.length > fields->text_length)
        return nullptr;
    char *copy = static_cast<char *>(mem_new_ptr(uint32_t(range.length) + 1));
    if (!copy)
        return nullptr;
    fields = http_fields(response);
    mem_copy(http_text(fields) + range.offset, copy, range.length);
    copy[range.length] = 0;
    return copy;
}

uint32_t http_response_write(content_sink sink, const uint8_t *bytes, uint32_t count)
{
    http_response response = sink;
    uint32_t accepted = 0;
    bool finished = false;
    bool failed = false;
    bool stop = false;
    const char *failure = nullptr;
    while (accepted < count && !stop) {
        http_response_record *fields = http_fields(response);
        const uint8_t *at = bytes + accepted;
        uint32_t remaining = count - accepted;
        switch (fields->state) {
        case HTTP_REQUEST_QUEUED:
            fields->state = HTTP_READING_HEADERS;
            break;
        case HTTP_READING_HEADERS:
        case HTTP_READING_TRAILER: {
            uint32_t line = 0;
            while (line < remaining && at[line] != '\n')
                line++;
            if (line < remaining)
                line++;  // the line feed belongs to the line
            if (line > uint32_t(HTTP_TEXT_LIMIT) - fields->text_length) {
                trace_printf("http response header text over %d bytes, response failed\n", HTTP_TEXT_LIMIT);
                fields->state = HTTP_COMPLETE;
                failed = true;
                stop = true;
                break;
            }
            http_response_append(response, at, line);
            accepted += line;
            fields = http_fields(response);
            if (text_ends_block(fields)) {
                http_parse_header_lines(response);
                fields = http_fields(response);
                if (fields->state == HTTP_READING_HEADERS) {
                    fields->state = HTTP_READING_BODY;
                    // A body of no bytes is complete with the header block:
                    // no later write is owed to end it.
                    if (!fields->chunked && fields->has_content_length && fields->content_length == 0) {
                        fields->state = HTTP_COMPLETE;
                        finished = true;
                    }
                } else {
                    fields->state = HTTP_COMPLETE;
                    finished = true;
                }
            }
            break;
        }
        case HTTP_READING_BODY:
            if (fields->chunked) {
                uint32_t taken = chunked_step(response, at, remaining, &failure);
                if (failure) {
                    trace_printf("%s", failure);
                    http_fields(response)->state = HTTP_COMPLETE;
                    failed = true;
                    stop = true;
                }
                accepted += taken;
            } else if (fields->has_content_length) {
                uint32_t owed = fields->content_length > fields->body_received
                                    ? fields->content_length - fields->body_received
                                    : 0;
                uint32_t taken = remaining < owed ? remaining : owed;
                if (taken == owed) {
                    fields->state = HTTP_COMPLETE;
                    finished = true;
                }
                if (taken)
                    deliver_body(response, at, taken);
                accepted += taken;
                stop = true;
            } else {
                deliver_body(response, at, remaining);
                accepted += remaining;
            }
            break;
        default:
            stop = true;
            break;
        }
    }
    if (finished) {
        finish_progress(response);
        // The server was asked to close; one that does not is not waited
        // for beyond a short bound.
        if (http_fields(response)->stream)
            http_stream_end_soon(response);
    }
    if (failed)
        fail_downstream(response, HTTP_ERROR_MALFORMED);  // may release the response
    return accepted;
}

void http_response_end(content_sink sink)
{
    if (answer_cut_short(http_fields(sink))) {
        finish_progress(sink);
        fail_downstream(sink, HTTP_ERROR_TRUNCATED);  // may release the response
        return;
    }
    end_downstream(sink);
}

// A connection that fails once the framed body is all here (a reset after
// the last byte) has lost nothing: the load ends as with a clean close.
void http_response_fail(content_sink sink, int32_t code)
{
    if (body_complete(http_fields(sink))) {
        end_downstream(sink);
        return;
    }
    content_sink downstream = http_fields(sink)->downstream;
    if (downstream)
        content_sink_fail(downstream, code);
}
