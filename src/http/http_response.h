// The HTTP response record: a content sink that listens to one stream,
// collects the status line and headers in its text area, removes the body
// framing and passes the body on to its downstream sink (the document),
// reporting progress to a view. This header and the parsing and framing
// behind it use no platform header; the fetch itself, which needs streams,
// is in http_fetch.cpp.
#pragma once

#include <stdint.h>

#include "platform/content_ids.h"
#include "platform/content_sink.h"
#include "platform/mem.h"
#include "platform/view_messages.h"

struct net_context;
struct stream;

typedef mem_handle http_response;

// Offset and length of a piece of the response's text.
struct http_range {
    uint16_t offset;
    uint16_t length;
};

// `state`
enum {
    HTTP_CREATED = 0,
    HTTP_REQUEST_QUEUED = 1,
    HTTP_READING_HEADERS = 2,
    HTTP_READING_BODY = 3,
    HTTP_READING_TRAILER = 4,
    HTTP_COMPLETE = 5,
};

// `chunk_state` while `chunked` is 1 (0 after the last chunk).
enum {
    HTTP_CHUNK_DONE = 0,
    HTTP_CHUNK_SIZE = 1,         // the first digit of a size
    HTTP_CHUNK_SIZE_LINE = 2,
    HTTP_CHUNK_DATA = 3,
    HTTP_CHUNK_DATA_END = 4,
    HTTP_CHUNK_SIZE_DIGITS = 5,  // the digits after the first
};

// Offsets into the text are 16-bit, so the status line, headers and
// trailer of one response must fit in this many bytes; a response whose
// header text would grow past it is failed.
enum { HTTP_TEXT_LIMIT = 65535 };

// Failure codes given to the downstream. MALFORMED: the response cannot
// be read as sent (header text over the limit, a chunk size that is not
// hexadecimal or does not fit 32 bits). TRUNCATED: the data ended before
// the header block did (text_length tells how much of it arrived), or
// before the body its framing announced (fewer bytes than the
// Content-Length, or no last chunk; body_received tells how much arrived).
enum { HTTP_ERROR_MALFORMED = -1, HTTP_ERROR_TRUNCATED = -2 };


struct http_response_record {
    const content_sink_ops *ops;
    mem_handle next_listener;   // next listener on the stream, or null
    content_sink downstream;    // receives the body; not a reference
    struct stream *stream;      // held by one reference, or null once detached
    view load_view;             // receives the vm_load_ messages, or null
    uint8_t state;
    uint8_t chunked;
    uint8_t chunk_state;
    uint8_t content_type;
    uint8_t charset;
    uint16_t parsed;            // header text already split into lines
    int16_t references;
    uint32_t deliveries;        // body pieces passed downstream
    uint32_t chunk_size;        // bytes left in the current chunk
    uint32_t body_received;     // body bytes passed downstream
    http_range location_value;  // length 0 when there is no Location
    uint32_t content_length;
    uint16_t status;
    uint8_t has_content_length;
    uint32_t text_length;
    uint8_t redirects;          // consecutive redirects that led to this fetch
    // The text follows the fields in the same block: first the request,
    // then, once that has been handed to the stream, the response's status
    // line, headers and trailer.
};

inline http_response_record *http_fields(http_response response)
{
    return static_cast<http_response_record *>(*response);
}

inline uint8_t *http_text(http_response_record *fields)
{
    return reinterpret_cast<uint8_t *>(fields + 1);
}

inline const uint8_t *http_text(const http_response_record *fields)
{
    return reinterpret_cast<const uint8_t *>(fields + 1);
}

// Text area.
int16_t http_response_append(http_response response, const void *bytes, uint32_t count);
int16_t http_response_append_text(http_response response, const char *text);
// A new zero-terminated copy (mem_new_ptr) of a piece of the text, or null
// when the length is 0 or the piece lies outside the text.
char *http_response_copy_text(http_response response, http_range range);

// Header parsing.
void http_parse_header_lines(http_response response);
uint32_t http_split_tokens(const uint8_t *text, http_range range, http_range *tokens, uint32_t maximum);
// Reads a Content-Type value (media type, then parameters) into the two ids.
// Also used for the CONTENT of a META element, which carries the same text.
void http_parse_content_type(const uint8_t *text, http_range value, uint8_t *content_type, uint8_t *charset);

// Content sink operations (slots 1 to 3; slot 4 is http_response_sink_release).
// The end of data passes an answer cut short on as a TRUNCATED failure; a
// connection failure after the whole framed body arrived is passed on as
// its end.
uint32_t http_response_write(content_sink response, const uint8_t *bytes, uint32_t count);
void http_response_end(content_sink response);
void http_response_fail(content_sink response, int32_t code);

// Request side. http_fetch (http_fetch.cpp) starts a GET for a zero-terminated
// http URL: it opens a stream, makes the response that feeds downstream and
// reports progress to load_view, writes the request and starts the stream.
// Returns the response, which the caller owns, or null when nothing was
// fetched (the reason is traced). The URL is read only during the call.
http_response http_fetch(struct net_context *context, const char *url, content_sink downstream, view load_view);
http_response http_response_create(struct stream *stream, content_sink downstream, view load_view);
int16_t http_response_send(http_response response);
void http_response_release(http_response response);
void http_response_sink_release(content_sink response);
