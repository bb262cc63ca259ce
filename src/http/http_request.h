// The request side of a fetch: splitting an http URL into host, port and
// path, and the exact GET request text. Platform-free; http_fetch
// (http_fetch.cpp) puts them together with a stream.
#pragma once

#include <stdint.h>

#include "http/http_response.h"

enum { HTTP_HOST_BUFFER = 256, HTTP_DEFAULT_PORT = 80 };

struct http_url_parts {
    char host[HTTP_HOST_BUFFER];  // zero-terminated
    uint16_t port;
    const char *path;             // into the URL; "/" when the URL has none
    uint32_t path_length;
};

enum {
    HTTP_URL_OK = 0,
    HTTP_URL_HOST_TOO_LONG = -1,  // more than 255 bytes of host name
    HTTP_URL_LINE_BREAK = -2,     // a carriage return or line feed in the URL
};

// Splits a zero-terminated URL: everything up to the first ':' is skipped,
// then every '/' after it; the host runs to the next ':', '/', '?' or '#';
// a port follows a ':'; the rest, query and fragment included, is the path.
int http_split_url(const char *url, http_url_parts *parts);

// Appends the request target for a path as servers expect it: without the
// fragment, with a '/' before a query that follows the host directly, and
// with every byte a target may not hold (space, controls, '"', '<', '>',
// '\', '^', '`', '{', '|', '}', 0x80 and up) and every '%' that does not
// begin an escape written as %XX. Escapes already in the path are kept.
// 0 or -1.
int16_t http_append_request_target(http_response response, const char *path, uint32_t length);

// Appends the GET request for the parts to the response's text. 0 or -1.
int16_t http_build_request(http_response response, const http_url_parts *parts);

// Traces the response's text as the header dump, one character per call.
void http_dump_text(http_response response);
