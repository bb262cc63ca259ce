// The "http:" fetcher and everything that touches the response's stream:
// opening a stream for the URL, writing the request into it,
// attaching the response as a listener, and letting go of the stream.
#include "http/http_request.h"
#include "http/http_stream.h"

#include "net/net.h"
#include "platform/trace.h"

// Turns a URL into a running request: the URL is split, a stream created, and the request text
// built inside the response, then written out before the stream starts. Responses sharing a stream
// form a linked list, headed by the stream's listener field and joined through next_listener;
// sending appends to it and detaching unlinks. http_stream_hold takes one stream reference and
// http_stream_detach gives one back.
static const uint32_t SEND_PIECE = 32;

http_response http_fetch(net_context *context, const char *url, content_sink downstream, view load_view)
{
    http_url_parts parts;
    int split = http_split_url(url, &parts);
    if (split != HTTP_URL_OK) {
        if (split == HTTP_URL_HOST_TOO_LONG)
            trace_printf("url not fetched: host name longer than %d bytes\n", HTTP_HOST_BUFFER - 1);
        else
            trace_printf("url not fetched: it holds a line break\n");
        return nullptr;
    }

    stream *connection = stream_create(context, parts.host, parts.port);
    if (!connection) {
        trace_printf("url not fetched: no memory for a stream\n");
        return nullptr;
    }
    http_response response = http_response_create(connection, downstream, load_view);
    if (response) {
        http_build_request(response, &parts);
        http_dump_text(response);
        http_response_send(response);
    }
    // Gives up the reference from stream_create, whether or not a response was made.
    stream_release(connection);
    return response;
}

int16_t http_response_send(http_response response)
{
    http_response_record *fields = http_fields(response);
    stream *connection = fields->stream;
    if (!connection)
        return -1;
    if (!connection->listener) {
        connection->listener = response;
    } else {
        content_sink last = connection->listener;
        while (http_fields(last)->next_listener)
            last = http_fields(last)->next_listener;
        http_fields(last)->next_listener = response;
    }

    // The stack copy keeps its address even if the response's block moves during stream_write. A
    // text of 70 bytes goes out as 32, 32 and 6.
    uint8_t piece[SEND_PIECE];
    uint32_t length = http_fields(response)->text_length;
    for (uint32_t at = 0; at < length; at += SEND_PIECE) {
        uint32_t count = length - at < SEND_PIECE ? length - at : SEND_PIECE;
        // The block may move between pieces: read its address again.
        mem_copy(http_text(http_fields(response)) + at, piece, count);
        if (stream_write(connection, piece, count) != 0)
            return -1;
    }
    fields = http_fields(response);
    fields->state = HTTP_REQUEST_QUEUED;
    // The answer's headers reuse this text area: http_response_append writes at text_length, so
    // without the reset they would land behind the request.
    fields->text_length = 0;
    return stream_start(connection);
}

void http_stream_hold(struct stream *connection)
{
    stream_retain(connection);
}

// The response must still have a stream, since connection is used without a null test.
void http_stream_detach(http_response response)
{
    http_response_record *fields = http_fields(response);
    stream *connection = fields->stream;
    fields->stream = nullptr;
    if (connection->listener == response) {
        connection->listener = fields->next_listener;
    } else {
        // Looks for the predecessor; a response not in the list leaves it unchanged.
        for (content_sink at = connection->listener; at; at = http_fields(at)->next_listener) {
            if (http_fields(at)->next_listener == response) {
                http_fields(at)->next_listener = fields->next_listener;
                break;
            }
        }
    }
    fields->next_listener = nullptr;
    // Comes last because the list is reached through connection, which this may free.
    stream_release(connection);
}

// Does nothing after a detach, which clears the stream field.
void http_stream_end_soon(http_response response)
{
    if (stream *connection = http_fields(response)->stream)
        stream_end_within(connection, HTTP_END_WAIT_MS);
}
