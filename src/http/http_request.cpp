// Splitting an http URL and writing the GET request text.
#include "http/http_request.h"

#include "platform/cstr.h"
#include "platform/trace.h"

int http_split_url(const char *url, http_url_parts *parts)
{
    const char *at = url;
    while (*at && *at != ':')
        at++;
    if (*at == ':')
        at++;
    while (*at == '/')
        at++;

    const char *host = at;
    while (*at && *at != ':' && *at != '/')
        at++;
    uint32_t host_length = uint32_t(at - host);

    uint32_t port = HTTP_DEFAULT_PORT;
    if (*at == ':') {
        at++;
        const char *port_text = at;
        uint32_t number = 0;
        while (*at && *at != '/') {
            if (*at >= '0' && *at <= '9')
                number = (number * 10 + uint32_t(*at - '0')) & 0xFFFF;  // kept as 16 bits
            at++;
        }
        if (at > port_text)
            port = number;
    }

    for (const char *check = url; *check; check++)
        if (*check == '\r' || *check == '\n')
            return HTTP_URL_LINE_BREAK;
    if (host_length >= HTTP_HOST_BUFFER)
        return HTTP_URL_HOST_TOO_LONG;

    bytes_move(parts->host, host, host_length);
    parts->host[host_length] = 0;
    parts->port = uint16_t(port);
    if (*at) {
        parts->path = at;
        parts->path_length = cstr_length(at);
    } else {
        parts->path = "/";
        parts->path_length = 1;
    }
    return HTTP_URL_OK;
}

int16_t http_build_request(http_response response, const http_url_parts *parts)
{
    int16_t result = 0;
    result |= http_response_append_text(response, "GET ");
    result |= http_response_append(response, parts->path, parts->path_length);
    result |= http_response_append_text(response, " HTTP/1.1");
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "Host: ");
    result |= http_response_append_text(response, parts->host);
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "Accept: text/plain, text/html, image/gif");
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "Accept-Language: en");
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "User-Agent: unseen/1.0");
    result |= http_response_append_text(response, "\r\n");
    result |= http_response_append_text(response, "\r\n");
    return result ? -1 : 0;
}

void http_dump_text(http_response response)
{
    uint32_t length = http_fields(response)->text_length;
    trace_printf("=== header dump begin, length=%ld ===\n", long(length));
    for (uint32_t i = 0; i < length; i++)
        trace_printf("%c", http_text(http_fields(response))[i]);
    trace_printf("=== header dump end ===\n");
}
